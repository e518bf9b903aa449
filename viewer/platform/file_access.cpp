// open, poll, mmap, pread and the SIGBUS catch for the image file.
#include "viewer/platform/file_access.h"

#include <fcntl.h>
#include <poll.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace viewer::platform {

namespace {

// How long one wait for a row from a FIFO or socket lasts before the window
// is answered.
constexpr int kRowWaitSlice_ms = 20;

// How long one wait for a FIFO's writer lasts before the window is answered.
constexpr int kWriterWaitSlice_ms = 20;

// Reads of a mapping catch the fault of a page the file no longer holds.
// The handler is installed while any mapped file is open; a SIGBUS that no
// read caused gets the handling it had before, at once.
sigjmp_buf* volatile fault_landing = nullptr;
struct sigaction bus_before {};
int mapped_files_open = 0;

extern "C" void on_bus_error(int, siginfo_t*, void*) {
  if (fault_landing != nullptr) {
    siglongjmp(*fault_landing, 1);
  }
  // Not a read's: back to the handling before, and the faulting access,
  // made again on return, meets it.
  ::sigaction(SIGBUS, &bus_before, nullptr);
}

ssize_t read_waiting(void* cookie, char* into, std::size_t size) {
  RowWait& wait = *static_cast<RowWait*>(cookie);
  for (;;) {
    pollfd wanted{wait.fd, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, kRowWaitSlice_ms);
    if (ready > 0 || (ready < 0 && errno != EINTR)) {
      break;  // data, a hang-up or an error: the read says which
    }
    if (wait.keep_waiting && !wait.keep_waiting()) {
      wait.gave_up = true;
      errno = EINTR;
      return -1;
    }
  }
  ssize_t got = 0;
  do {
    got = ::read(wait.fd, into, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

int seek_waiting(void* cookie, off64_t* offset, int whence) {
  const off64_t at = ::lseek64(static_cast<RowWait*>(cookie)->fd, *offset, whence);
  if (at < 0) {
    return -1;
  }
  *offset = at;
  return 0;
}

int close_waiting(void* cookie) {
  return ::close(static_cast<RowWait*>(cookie)->fd);
}

}  // namespace

void catch_bus_errors() {
  if (mapped_files_open++ == 0) {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    // SA_NODEFER: the jump out of the handler leaves SIGBUS unblocked.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &bus_before);
  }
}

void stop_catching_bus_errors() {
  if (--mapped_files_open == 0) {
    ::sigaction(SIGBUS, &bus_before, nullptr);
  }
}

bool run_catching_bus_error(void (*body)(void*), void* context) {
  sigjmp_buf landing;
  if (sigsetjmp(landing, 0) != 0) {
    fault_landing = nullptr;
    return false;
  }
  fault_landing = &landing;
  body(context);
  fault_landing = nullptr;
  return true;
}

OpenedFile open_for_reading(const char* name, const std::function<bool()>& keep_waiting) {
  OpenedFile result;
  // Non-blocking, so that a FIFO opens at once (there is no writer to wait
  // for here) and a device that would wait for a carrier does not.
  int fd = -1;
  do {
    fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return result;
  }
  if (S_ISFIFO(info.st_mode)) {
    // Until a writer comes, a read would see the end of the file at once.
    // A writer shows as data to read, or as a hang-up when it closed again.
    for (;;) {
      pollfd wanted{fd, POLLIN, 0};
      const int ready = ::poll(&wanted, 1, kWriterWaitSlice_ms);
      if (ready > 0 && (wanted.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        break;
      }
      if (!keep_waiting()) {
        ::close(fd);
        result.outcome = OpenOutcome::kStopped;
        return result;
      }
    }
  }
  // From here reads wait for their data as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  result.outcome = OpenOutcome::kOpen;
  result.fd = fd;
  result.kind = S_ISREG(info.st_mode)                              ? FileKind::kRegular
                : S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) ? FileKind::kFifoOrSocket
                                                                   : FileKind::kOther;
  result.size_bytes = static_cast<long>(info.st_size);
  return result;
}

void close_file(int fd) {
  ::close(fd);
}

long file_size_bytes(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

long page_size_bytes() {
  static const long page = ::sysconf(_SC_PAGESIZE);
  return page;
}

const std::uint8_t* map_read_only(int fd, long start, std::size_t length) {
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, start);
  return map == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(map);
}

void unmap(const std::uint8_t* map, std::size_t length) {
  ::munmap(const_cast<std::uint8_t*>(map), length);
}

bool read_exactly_at(int fd, long offset, std::uint8_t* into, std::size_t bytes) {
  ssize_t got = 0;
  do {
    got = ::pread(fd, into, bytes, offset);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(bytes);
}

std::FILE* stream_of(int fd) {
  return ::fdopen(fd, "rb");
}

std::FILE* waiting_stream_of(RowWait& wait) {
  return ::fopencookie(&wait, "rb",
                       cookie_io_functions_t{read_waiting, nullptr, seek_waiting, close_waiting});
}

}  // namespace viewer::platform
