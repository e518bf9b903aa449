// Loaded into morvik-fits (LD_PRELOAD): every read of a frame's pixels
// through CFITSIO takes a chosen number of nanoseconds a pixel longer,
// one read's wait at a time whatever the threads, in turn, so that a small frame
// takes seconds to read on any machine; after each read the pixels read so
// far are written over the start of the file SLOW_READS_LOG, as a number
// padded to 20 characters. A test of what a window shows while a frame is
// being read, and of how far the reading got.
#include <dlfcn.h>
#include <fcntl.h>
#include <fitsio.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Reads wait their turn in the order they came (a ticket each): the bands
// of rows then end in about the order they were handed out, as they do
// unslowed, and no thread is starved for long. The lock is held only to
// take a ticket and to hand the turn on, never through a wait, so that a
// read coming in draws its ticket at once rather than racing for the lock
// the waiting read would hold.
std::mutex g_waiting;
std::condition_variable g_turn;
unsigned long long g_next_ticket = 0;  // under g_waiting, as the rest
unsigned long long g_serving = 0;
long long g_pixels = 0;

// The pace: what the file SLOW_READS_PACE_FILE says when it is set (read
// again at each read, so that a test can change it), else
// SLOW_READS_NS_PER_PIXEL.
long long ns_per_pixel() {
  if (const char* path = std::getenv("SLOW_READS_PACE_FILE")) {
    long long pace = 0;
    if (std::FILE* f = std::fopen(path, "r")) {
      if (std::fscanf(f, "%lld", &pace) != 1) {
        pace = 0;
      }
      std::fclose(f);
    }
    return pace;
  }
  const char* text = std::getenv("SLOW_READS_NS_PER_PIXEL");
  return text != nullptr ? std::atoll(text) : 0LL;
}

void log_pixels() {
  const char* path = std::getenv("SLOW_READS_LOG");
  if (path == nullptr) {
    return;
  }
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return;
  }
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%-20lld\n", g_pixels);
  if (pwrite(fd, text, static_cast<std::size_t>(length), 0) != length) {
    std::perror("slow_reads: SLOW_READS_LOG");
  }
  close(fd);
}

}  // namespace

// fits_read_pixll is a macro for this name.
// The parameters named as fitsio.h names them.
extern "C" int ffgpxvll(fitsfile* fptr, int datatype, LONGLONG* firstpix, LONGLONG nelem,
                        void* nulval, void* array, int* anynul, int* status) {
  using Call = int (*)(fitsfile*, int, LONGLONG*, LONGLONG, void*, void*, int*, int*);
  static const auto real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "ffgpxvll"));
  std::unique_lock<std::mutex> held(g_waiting);
  const unsigned long long ticket = g_next_ticket++;
  g_turn.wait(held, [ticket] { return g_serving == ticket; });
  held.unlock();
  // The turn is this read's alone until it hands it on.
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns_per_pixel() * nelem));
  held.lock();
  g_pixels += nelem;
  log_pixels();
  ++g_serving;
  held.unlock();
  g_turn.notify_all();
  return real(fptr, datatype, firstpix, nelem, nulval, array, anynul, status);
}
