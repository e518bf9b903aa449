/*
 * Reads lines from in-memory streams and checks both the text and the result that tells an empty
 * line from the end of input. Successive calls share one stream, so each check also shows where
 * the call before it stopped.
 */
#include "common/line_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A stdio stream over a copy of `text`, closed when the test ends.
struct MemoryInput {
  explicit MemoryInput(const std::string& text) : data(text) {
    stream = fmemopen(data.data(), data.size(), "r");
  }
  // The stream reads straight from data's buffer, so it is closed here, before the members are
  // destroyed.
  ~MemoryInput() { std::fclose(stream); }
  std::string data;
  std::FILE* stream;
};

TEST(ReadLine, DropsEndOfLineAndReadsLineByLine) {
  MemoryInput in("45.5\n\nlast");
  std::string line;
  ASSERT_TRUE(common::read_line(in.stream, line));
  EXPECT_EQ(line, "45.5");
  ASSERT_TRUE(common::read_line(in.stream, line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(common::read_line(in.stream, line));  // a last line without its end
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(common::read_line(in.stream, line));
}

// The 45 characters over the limit must be consumed too, or the second call would return them
// instead of "next".
TEST(ReadLine, LongLineKeepsFirst255AndDropsTheRest) {
  MemoryInput in(std::string(300, '7') + "\nnext\n");
  std::string line;
  ASSERT_TRUE(common::read_line(in.stream, line));
  EXPECT_EQ(line, std::string(255, '7'));
  ASSERT_TRUE(common::read_line(in.stream, line));
  EXPECT_EQ(line, "next");
}

TEST(ReadLine, ReadAfterSingleCharacterTakesRestOfLine) {
  MemoryInput in("45.5\n");
  EXPECT_EQ(std::getc(in.stream), '4');
  std::string line;
  ASSERT_TRUE(common::read_line(in.stream, line));
  EXPECT_EQ(line, "5.5");
}

// The old text must be cleared even when nothing is read, so that a caller cannot take it for
// input.
TEST(ReadLine, EmptyInputIsEnd) {
  MemoryInput in("");
  std::string line = "stale";
  EXPECT_FALSE(common::read_line(in.stream, line));
  EXPECT_TRUE(line.empty());
}

}  // namespace
