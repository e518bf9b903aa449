// Rows read ahead on a thread of their own: every row once, in order, in
// chunks; a failed read ends the rows there; stopping early stops the
// reading.
#include "fits/rows_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

constexpr long kWidth = 5;

double pixel(long x, long y) {
  return static_cast<double>(y * 1000 + x);
}

// A read that fills rows with pixel(x, y) and records where each read began.
struct FakeRows {
  std::vector<long> firsts;  // written by the reading thread only
  long fail_at = -1;         // the read that starts at this row fails
  fits::RowsAhead<double>::ReadRows read() {
    return [this](long first, long rows, double* out, std::string* why) {
      firsts.push_back(first);
      if (first == fail_at) {
        *why = "the disk is gone";
        return false;
      }
      for (long y = first; y < first + rows; ++y) {
        for (long x = 0; x < kWidth; ++x) {
          out[(y - first) * kWidth + x] = pixel(x, y);
        }
      }
      return true;
    };
  }
};

TEST(RowsAhead, DeliversEveryRowOnceInOrder) {
  struct Case {
    long height, chunk_rows;
  };
  const Case cases[] = {{0, 4}, {1, 1}, {7, 3}, {9, 3}, {10, 64}, {100, 7}, {50, 1}};
  for (const Case& c : cases) {
    FakeRows fake;
    std::vector<long> rows_seen;
    {
      fits::RowsAhead<double> rows(kWidth, c.height, c.chunk_rows, fake.read());
      fits::RowsAhead<double>::Chunk chunk;
      std::string why;
      for (;;) {
        ASSERT_TRUE(rows.next(&chunk, &why)) << why;
        if (chunk.rows == 0) {
          break;
        }
        EXPECT_LE(chunk.rows, c.chunk_rows);
        EXPECT_EQ(chunk.first_row, static_cast<long>(rows_seen.size()));
        for (long r = 0; r < chunk.rows; ++r) {
          const long y = chunk.first_row + r;
          rows_seen.push_back(y);
          for (long x = 0; x < kWidth; ++x) {
            ASSERT_EQ(chunk.pixels[r * kWidth + x], pixel(x, y))
                << c.height << ": " << x << ", " << y;
          }
        }
      }
      // Asking again after the end gives the end again.
      ASSERT_TRUE(rows.next(&chunk, &why));
      EXPECT_EQ(chunk.rows, 0);
    }
    ASSERT_EQ(rows_seen.size(), static_cast<std::size_t>(c.height)) << c.height;
    // Each row read once, the reads in order.
    for (std::size_t i = 0; i < fake.firsts.size(); ++i) {
      EXPECT_EQ(fake.firsts[i], static_cast<long>(i) * c.chunk_rows) << c.height;
    }
    EXPECT_EQ(static_cast<long>(fake.firsts.size()), (c.height + c.chunk_rows - 1) / c.chunk_rows);
  }
}

TEST(RowsAhead, AFailedReadEndsTheRowsThere) {
  FakeRows fake;
  fake.fail_at = 6;
  fits::RowsAhead<double> rows(kWidth, 20, 3, fake.read());
  fits::RowsAhead<double>::Chunk chunk;
  std::string why;
  long delivered = 0;
  while (rows.next(&chunk, &why)) {
    ASSERT_GT(chunk.rows, 0) << "the end came instead of the failure";
    EXPECT_EQ(chunk.first_row, delivered);
    delivered += chunk.rows;
  }
  EXPECT_EQ(delivered, 6);
  EXPECT_EQ(why, "the disk is gone");
  why.clear();
  EXPECT_FALSE(rows.next(&chunk, &why));
  EXPECT_EQ(why, "the disk is gone");
}

// A caller that stops after two chunks of a long image: the reader, a few
// chunks ahead at most, stops too, and the object goes without waiting for
// the rest of the image.
TEST(RowsAhead, StoppingEarlyStopsTheReading) {
  std::atomic<long> reads{0};
  {
    fits::RowsAhead<double> rows(kWidth, 100000, 1, [&](long, long, double* out, std::string*) {
      ++reads;
      out[0] = 1.0;
      return true;
    });
    fits::RowsAhead<double>::Chunk chunk;
    std::string why;
    ASSERT_TRUE(rows.next(&chunk, &why));
    ASSERT_TRUE(rows.next(&chunk, &why));
    EXPECT_EQ(chunk.first_row, 1);
  }
  // The two chunks taken and the three slots' worth read ahead, no more.
  EXPECT_LE(reads.load(), 5);
  EXPECT_GE(reads.load(), 2);
}

TEST(RowsAhead, AChunkHoldsAWholeRowHoweverWide) {
  EXPECT_EQ(fits::rows_per_chunk(1L << 24), 1);
}

}  // namespace
