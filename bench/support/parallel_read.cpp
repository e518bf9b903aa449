// A parallel sum over a mapped file.
#include "bench/support/parallel_read.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace bench_support {

// The clock runs from before the first thread starts until the last is joined, so starting the
// threads counts, while opening, mapping and unmapping the file do not.
double parallel_read_seconds(const std::string& path, unsigned threads) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1.0;
  }
  struct stat info {};
  ::fstat(fd, &info);
  const auto size = static_cast<std::size_t>(info.st_size);
  // An empty file takes the failure path too, since mmap refuses a length of zero. The mapping
  // outlives the descriptor, which can be closed at once.
  void* map = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (map == MAP_FAILED) {
    return -1.0;
  }
  const unsigned n = threads != 0 ? threads : std::max(1U, std::thread::hardware_concurrency());
  const auto* bytes = static_cast<const unsigned char*>(map);
  const std::size_t words = size / 8;
  std::atomic<std::uint64_t> total{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < n; ++t) {
    pool.emplace_back([&, t] {
      // Neighbouring bands share a bound, so no word is missed or summed twice: 10 words on 4
      // threads split at 0, 2, 5, 7 and 10.
      const std::size_t first = words * t / n;
      const std::size_t last = words * (t + 1) / n;
      std::uint64_t sum = 0;
      for (std::size_t i = first; i < last; ++i) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + 8 * i, 8);
        sum += word;
      }
      // Added once a thread, so that the bands do not contend for the atomic at each word.
      total += sum;
    });
  }
  for (std::thread& t : pool) {
    t.join();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::munmap(map, size);
  // Kept, so that the sum is not left out.
  static std::atomic<std::uint64_t> sink{0};
  sink += total.load();
  return seconds;
}

}  // namespace bench_support
