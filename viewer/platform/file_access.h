// The POSIX calls under the image file's row reads: opening without
// blocking, file facts, read-only mappings, reads at an offset, streams whose
// reads wait in slices, and the catching of the fault a mapped page past a
// file's new end raises. Touches file descriptors, mappings and SIGBUS only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace viewer::platform {

enum class FileKind {
  kRegular,
  kFifoOrSocket,  // its writer may stall
  kOther,         // a pipe, a character device
};

enum class OpenOutcome {
  kOpen,
  kCannotOpen,  // missing, unreadable or a folder
  kStopped,     // the wait for a FIFO's writer was ended by keep_waiting
};

struct OpenedFile {
  OpenOutcome outcome = OpenOutcome::kCannotOpen;
  int fd = -1;
  FileKind kind = FileKind::kOther;
  long size_bytes = 0;  // as the open found it
};

// Opens `name` for reading. The open itself never waits; a FIFO without a
// writer yet is then waited for in slices of a few milliseconds, asking
// `keep_waiting` after each (false gives up). A folder opens on this system
// too but no read of it works, so it is refused like a missing file. Once
// open, reads wait for their data as usual.
OpenedFile open_for_reading(const char* name, const std::function<bool()>& keep_waiting);

void close_file(int fd);

// The file's size now, 0 when it cannot be taken.
long file_size_bytes(int fd);

long page_size_bytes();

// The file's bytes [start, start + length) mapped read-only (start a whole
// number of pages); nullptr when the file system cannot map them.
const std::uint8_t* map_read_only(int fd, long start, std::size_t length);
void unmap(const std::uint8_t* map, std::size_t length);

// Reads exactly `bytes` bytes at `offset` without moving the position.
bool read_exactly_at(int fd, long offset, std::uint8_t* into, std::size_t bytes);

// A stream over `fd` (closing it closes fd); nullptr on failure.
std::FILE* stream_of(int fd);

// The source of a stream whose reads wait for data in slices, asking
// keep_waiting after each.
struct RowWait {
  int fd = -1;
  std::function<bool()> keep_waiting;
  bool gave_up = false;  // the last read stopped waiting
};
// A stream over wait.fd whose reads wait as RowWait says; wait outlives it.
std::FILE* waiting_stream_of(RowWait& wait);

// While any caller holds a catch, a SIGBUS raised inside
// run_catching_bus_error ends that call; any other SIGBUS gets the handling
// it had before.
void catch_bus_errors();
void stop_catching_bus_errors();
// Runs body(context); false when a read of a page past a mapped file's end
// stopped it.
bool run_catching_bus_error(void (*body)(void*), void* context);

}  // namespace viewer::platform
