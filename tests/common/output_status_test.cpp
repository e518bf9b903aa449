/*
 * Checks that a program whose output was lost says so on its error stream and ends with a failure
 * status. Linux's /dev/full stands for a full disk, since each write to it fails, and /dev/null
 * for an output that works. The loss is reported once per stream, whichever of the functions
 * notices it first.
 */
#include "common/output_status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// What a program printed on its standard error, collected in memory.
class ErrorStream {
 public:
  ErrorStream() : stream(open_memstream(&buffer_, &size_)) {}
  ~ErrorStream() {
    // Closing brings buffer_ up to date and leaves it to the caller, so the free has to come
    // second.
    std::fclose(stream);
    std::free(buffer_);
  }
  std::string text() {
    // The buffer pointer and size are valid only after a flush.
    std::fflush(stream);
    return std::string(buffer_, size_);
  }
  std::FILE* stream;

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

TEST(OutputStatus, KeepsTheStatusWhenTheReportWasWritten) {
  std::FILE* out = std::fopen("/dev/null", "w");
  ASSERT_NE(out, nullptr);
  std::fputs("report\n", out);
  ErrorStream err;
  EXPECT_EQ(common::output_status(out, "prog", 0, err.stream), 0);
  EXPECT_EQ(common::output_status(out, "prog", 255, err.stream), 255);
  EXPECT_EQ(err.text(), "");
  std::fclose(out);
}

// The first report sits in the stdio buffer, so the write fails only when the status function
// flushes it, and the reason is at hand.
TEST(OutputStatus, AReportThatCouldNotBeWrittenEndsWith255AndSaysWhy) {
  std::FILE* out = std::fopen("/dev/full", "w");
  ASSERT_NE(out, nullptr);
  std::fputs("report\n", out);
  ErrorStream err;
  EXPECT_EQ(common::output_status(out, "prog", 0, err.stream), common::kOutputFailedStatus);
  EXPECT_EQ(err.text(), "prog: writing to standard output: No space left on device\n");
  std::fclose(out);

  // A write that failed earlier, its data already gone: the error flag
  // alone tells.
  out = std::fopen("/dev/full", "w");
  ASSERT_NE(out, nullptr);
  // Without a buffer fputs fails at once and a later flush has nothing to write. Only the start of
  // the message is checked, as the reason may be lost by then. The mode must be set before any
  // output.
  std::setvbuf(out, nullptr, _IONBF, 0);
  std::fputs("report\n", out);
  ErrorStream err2;
  EXPECT_EQ(common::output_status(out, "prog", 0, err2.stream), common::kOutputFailedStatus);
  EXPECT_EQ(err2.text().rfind("prog: writing to standard output: ", 0), 0u) << err2.text();
  std::fclose(out);
}

// The second call gets 255 because the run has already failed; it must hand that back without
// repeating the message.
TEST(OutputStatus, ALossSeenBeforeTheEndIsSaidOnce) {
  std::FILE* out = std::fopen("/dev/full", "w");
  ASSERT_NE(out, nullptr);
  std::fputs("report\n", out);
  ErrorStream err;
  EXPECT_TRUE(common::report_lost_output(out, "prog", err.stream));
  EXPECT_EQ(common::output_status(out, "prog", 255, err.stream), 255);
  EXPECT_EQ(err.text(), "prog: writing to standard output: No space left on device\n");
  std::fclose(out);

  ErrorStream quiet;
  EXPECT_FALSE(common::report_lost_output(stdout, "prog", quiet.stream));
  EXPECT_EQ(quiet.text(), "");
}

// The first call uses up the loss, so its caller has to act on the result. The text lacks the
// program's name, which the printing functions put in front.
TEST(LostOutput, GivesWhyOnceAndPrintsNothing) {
  std::FILE* out = std::fopen("/dev/full", "w");
  ASSERT_NE(out, nullptr);
  std::fputs("report\n", out);
  const std::optional<common::Error> lost = common::lost_output(out);
  ASSERT_TRUE(lost.has_value());
  EXPECT_EQ(lost->why, "writing to standard output: No space left on device");
  EXPECT_EQ(common::lost_output(out), std::nullopt);
  std::fclose(out);

  std::FILE* fine = std::fopen("/dev/null", "w");
  ASSERT_NE(fine, nullptr);
  std::fputs("report\n", fine);
  EXPECT_EQ(common::lost_output(fine), std::nullopt);
  std::fclose(fine);
}

}  // namespace
