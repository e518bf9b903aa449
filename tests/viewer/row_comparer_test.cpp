// The comparison of rows shared with a worker thread: whichever thread
// compares a row, a difference anywhere is found, equal rows are equal, and
// a read of a mapping the file no longer holds counts as a difference
// instead of ending the program.
#include "viewer/row_comparer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/image_file.h"
#include "viewer/platform/file_access.h"
#include "viewer_test_support.h"

namespace {

using viewer::RowComparer;

constexpr RowComparer::Sharing kSharings[] = {RowComparer::Sharing::kBoth,
                                              RowComparer::Sharing::kWorkerOnly,
                                              RowComparer::Sharing::kCallerOnly};

std::string name_of(RowComparer::Sharing sharing) {
  switch (sharing) {
    case RowComparer::Sharing::kBoth:
      return "both";
    case RowComparer::Sharing::kWorkerOnly:
      return "worker only";
    case RowComparer::Sharing::kCallerOnly:
      return "caller only";
  }
  return "?";
}

constexpr int kRows = 459;
constexpr std::size_t kStride = 2048;
constexpr std::size_t kKeptStride = 1280;
constexpr std::size_t kRowBytes = 1276;

// Rows of kRowBytes at kStride apart, and the same bytes kept at kKeptStride.
struct TwoCopies {
  std::vector<std::uint8_t> rows = std::vector<std::uint8_t>(kRows * kStride);
  std::vector<std::uint8_t> kept = std::vector<std::uint8_t>(kRows * kKeptStride);
  TwoCopies() {
    for (int r = 0; r < kRows; ++r) {
      for (std::size_t b = 0; b < kStride; ++b) {
        const auto value = static_cast<std::uint8_t>((r * 131 + static_cast<int>(b) * 7) & 0xFF);
        rows[r * kStride + b] = value;
        if (b < kKeptStride) {
          kept[r * kKeptStride + b] = b < kRowBytes ? value : 0x5A;  // the padding differs
        }
      }
    }
  }
  RowComparer::Job job() const {
    RowComparer::Job job;
    job.rows = kRows;
    job.left = rows.data();
    job.left_stride = kStride;
    job.right = kept.data();
    job.right_stride = kKeptStride;
    job.bytes.assign(kRows, kRowBytes);
    return job;
  }
};

TEST(RowComparer, FindsADifferenceAtAnyRowWhicheverThreadComparesIt) {
  TwoCopies copies;
  for (const RowComparer::Sharing sharing : kSharings) {
    SCOPED_TRACE(name_of(sharing));
    RowComparer comparer;
    comparer.share(sharing);
    comparer.start(copies.job());
    EXPECT_TRUE(comparer.finish());
    // Rows at the start, across the 32-row steps, in the middle and at the
    // end; each row's first and last byte.
    for (const int r : {0, 31, 32, 33, 200, 415, 416, 458}) {
      for (const std::size_t b : {std::size_t{0}, kRowBytes - 1}) {
        SCOPED_TRACE("row " + std::to_string(r) + " byte " + std::to_string(b));
        copies.rows[r * kStride + b] ^= 0x01;
        comparer.start(copies.job());
        EXPECT_FALSE(comparer.finish());
        copies.rows[r * kStride + b] ^= 0x01;
        comparer.start(copies.job());
        EXPECT_TRUE(comparer.finish());
      }
    }
    // A byte past a row's length is not compared.
    copies.rows[100 * kStride + kRowBytes] ^= 0x01;
    comparer.start(copies.job());
    EXPECT_TRUE(comparer.finish());
    copies.rows[100 * kStride + kRowBytes] ^= 0x01;
  }
}

TEST(RowComparer, RowsOfNoBytesAndNoRowsAreTheSame) {
  for (const RowComparer::Sharing sharing : kSharings) {
    SCOPED_TRACE(name_of(sharing));
    RowComparer comparer;
    comparer.share(sharing);
    RowComparer::Job none;
    comparer.start(none);
    EXPECT_TRUE(comparer.finish());
    TwoCopies copies;
    copies.rows[5 * kStride] ^= 0x01;
    RowComparer::Job job = copies.job();
    job.bytes[5] = 0;
    comparer.start(job);
    EXPECT_TRUE(comparer.finish());
  }
}

TEST(RowComparer, AStoppedComparerStartsAnotherWorker) {
  TwoCopies copies;
  RowComparer comparer;
  comparer.share(RowComparer::Sharing::kWorkerOnly);
  for (int round = 0; round < 3; ++round) {
    comparer.start(copies.job());
    EXPECT_TRUE(comparer.finish());
    copies.rows[kStride * 300] ^= 0x01;
    comparer.start(copies.job());
    EXPECT_FALSE(comparer.finish());
    copies.rows[kStride * 300] ^= 0x01;
    comparer.stop();
    comparer.stop();  // twice is as once
  }
}

// A mapping of a file cut shorter under it: the worker's read of a page past
// the new end faults, and the comparison gives "different".
TEST(RowComparer, AMappingCutShortUnderTheWorkerIsADifference) {
  viewer_test::TempDir dir;
  const std::string path = dir.file("cut.raw");
  const long page = ::sysconf(_SC_PAGESIZE);
  const auto bytes = static_cast<std::size_t>(4 * page);
  std::vector<std::uint8_t> kept(bytes, 0x33);
  {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, kept.data(), bytes), static_cast<ssize_t>(bytes));
    ::close(fd);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  viewer::platform::catch_bus_errors();
  for (const RowComparer::Sharing sharing : kSharings) {
    SCOPED_TRACE(name_of(sharing));
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    RowComparer comparer;
    comparer.share(sharing);
    RowComparer::Job job;
    job.rows = 4;
    job.left = static_cast<const std::uint8_t*>(map);
    job.left_stride = static_cast<std::size_t>(page);
    job.right = kept.data();
    job.right_stride = static_cast<std::size_t>(page);
    job.bytes.assign(4, static_cast<std::size_t>(page));
    job.guarded = &viewer::ImageFile::read_guarded;
    comparer.start(job);
    EXPECT_FALSE(comparer.finish());
  }
  viewer::platform::stop_catching_bus_errors();
  ::munmap(map, bytes);
  ::close(fd);
}

}  // namespace
