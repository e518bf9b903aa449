// The star log's file on scratch folders: created, appended to and never
// written over, two writers' lines kept whole, and the paths it refuses in
// the system's words.
#include "fits/platform/star_log_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/fits/program_runner.h"

namespace {

using fits_test::Scratch;

TEST(StarLogFile, CreatedThenAppendedToAfterWhatItHeld) {
  const Scratch scratch;
  const std::string path = scratch.file("focus.txt");
  {
    auto log = fits::StarLogFile::open(path);
    ASSERT_TRUE(log) << log.error().why;
    EXPECT_FALSE(log->append("a.fits 1.0 2.0 3.00 2.50 100 10 5\n"));
  }
  EXPECT_EQ(fits_test::read_file(path), "a.fits 1.0 2.0 3.00 2.50 100 10 5\n");
  auto again = fits::StarLogFile::open(path);
  ASSERT_TRUE(again) << again.error().why;
  EXPECT_FALSE(again->append("b.fits - - - - - - -\n"));
  EXPECT_EQ(fits_test::read_file(path),
            "a.fits 1.0 2.0 3.00 2.50 100 10 5\nb.fits - - - - - - -\n");
}

// Two runs logging to one file at once: each line goes to the file's end
// as it is then, so neither writes over the other's.
TEST(StarLogFile, TwoWritersEachAppendAtTheEnd) {
  const Scratch scratch;
  const std::string path = scratch.file("focus.txt");
  auto first = fits::StarLogFile::open(path);
  auto second = fits::StarLogFile::open(path);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->append("one\n"));
  EXPECT_FALSE(second->append("two\n"));
  EXPECT_FALSE(first->append("three\n"));
  EXPECT_EQ(fits_test::read_file(path), "one\ntwo\nthree\n");
}

TEST(StarLogFile, RefusedPathsSayWhy) {
  const Scratch scratch;
  const std::string frame = scratch.file("frame.fits");
  std::string card = "SIMPLE  =                    T";
  card.resize(2880, ' ');
  std::ofstream(frame) << card;
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {scratch.file("missing/focus.txt"), "No such file or directory"},
      {scratch.path(), "Is a directory"},
      {frame, "a FITS file, not a star log"},
  };
  for (const Case& c : cases) {
    const auto log = fits::StarLogFile::open(c.path);
    ASSERT_FALSE(log) << c.path;
    EXPECT_EQ(log.error().why, c.why) << c.path;
  }
  // The FITS file is as it was.
  EXPECT_EQ(fits_test::read_file(frame), card);
}

}  // namespace
