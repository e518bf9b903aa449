// Loaded into morvik-fits (LD_PRELOAD): every read of a frame's pixels
// through CFITSIO takes SLOW_READS_NS_PER_PIXEL nanoseconds a pixel longer,
// one read's wait at a time whatever the threads, so that a small frame
// takes seconds to read on any machine; at exit the pixels read in all are
// added as a line to the file SLOW_READS_LOG. A test of what a window shows
// while a frame is being read, and of how far the reading got.
#include <dlfcn.h>
#include <fitsio.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::atomic<long long> g_pixels{0};
std::mutex g_waiting;

long long ns_per_pixel() {
  static const long long pace = [] {
    const char* text = std::getenv("SLOW_READS_NS_PER_PIXEL");
    return text != nullptr ? std::atoll(text) : 0LL;
  }();
  return pace;
}

struct Log {
  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  ~Log() {
    const char* path = std::getenv("SLOW_READS_LOG");
    if (path == nullptr) {
      return;
    }
    if (std::FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%lld\n", g_pixels.load());
      std::fclose(f);
    }
  }
};
const Log g_log;

}  // namespace

// fits_read_pixll is a macro for this name.
extern "C" int ffgpxvll(fitsfile* file, int type, LONGLONG* first, LONGLONG count, void* null_value,
                        void* out, int* any_null, int* status) {
  using Call = int (*)(fitsfile*, int, LONGLONG*, LONGLONG, void*, void*, int*, int*);
  static const auto real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "ffgpxvll"));
  {
    const std::lock_guard<std::mutex> one_at_a_time(g_waiting);
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns_per_pixel() * count));
  }
  g_pixels += count;
  return real(file, type, first, count, null_value, out, any_null, status);
}
