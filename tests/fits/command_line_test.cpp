// morvik-fits's options, shell quoting and the Morvik line.
#include "fits/command_line.h"

#include <gtest/gtest.h>

namespace {

using fits::parse_options;

TEST(Options, Accepted) {
  struct Case {
    std::vector<std::string> args;
    bool print, minmax;
    int block;
    std::string view, file;
  };
  const Case cases[] = {
      {{"a.fits"}, false, false, 0, "", "a.fits"},
      {{"--print", "a.fits[SCI]"}, true, false, 0, "", "a.fits[SCI]"},
      {{"--minmax", "a.fits", "--print"}, true, true, 0, "", "a.fits"},
      {{"--block", "5", "--view", "v.raw", "a.fits"}, false, false, 5, "v.raw", "a.fits"},
      {{"--", "--print"}, false, false, 0, "", "--print"},
      {{"-"}, false, false, 0, "", "-"},
  };
  for (const Case& c : cases) {
    const fits::ParsedOptions p = parse_options(c.args);
    ASSERT_TRUE(p.options) << c.args[0] << ": " << p.error;
    EXPECT_EQ(p.options->print_only, c.print);
    EXPECT_EQ(p.options->minmax, c.minmax);
    EXPECT_EQ(p.options->block, c.block);
    EXPECT_EQ(p.options->view_path, c.view);
    EXPECT_EQ(p.options->file, c.file);
  }
}

TEST(Options, SeveralFramesBlinkAndPoint) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;
    int blink_ms;
    std::optional<std::pair<double, double>> at;
  };
  const Case cases[] = {
      {{"a.fits", "b.fits[1]", "c.fits"}, {"a.fits", "b.fits[1]", "c.fits"}, 500, std::nullopt},
      {{"--blink", "50", "a.fits", "b.fits"}, {"a.fits", "b.fits"}, 50, std::nullopt},
      {{"a.fits", "--blink", "10000"}, {"a.fits"}, 10000, std::nullopt},
      {{"--at", "12.5,-3", "a.fits", "b.fits"},
       {"a.fits", "b.fits"},
       500,
       std::pair<double, double>{12.5, -3.0}},
      {{"--at", "1e2,+7.25", "a.fits"}, {"a.fits"}, 500, std::pair<double, double>{100.0, 7.25}},
      {{"a.fits", "--", "--at"}, {"a.fits", "--at"}, 500, std::nullopt},
  };
  for (const Case& c : cases) {
    const fits::ParsedOptions p = parse_options(c.args);
    ASSERT_TRUE(p.options) << c.args[0] << ": " << p.error;
    EXPECT_EQ(p.options->files, c.files);
    EXPECT_EQ(p.options->file, c.files.front());
    EXPECT_EQ(p.options->blink_ms, c.blink_ms);
    EXPECT_EQ(p.options->at, c.at);
  }
}

// --watch DIR stands in place of the FILEs, beside the window's options.
TEST(Options, WatchTakesAFolder) {
  struct Case {
    std::vector<std::string> args;
    std::string dir;
    int blink_ms;
  };
  const Case cases[] = {
      {{"--watch", "night"}, "night", 500},
      {{"--minmax", "--watch", "/data/night/", "--blink", "200"}, "/data/night/", 200},
      {{"--watch", "-odd"}, "-odd", 500},
  };
  for (const Case& c : cases) {
    const fits::ParsedOptions p = parse_options(c.args);
    ASSERT_TRUE(p.options) << c.args[1] << ": " << p.error;
    EXPECT_EQ(p.options->watch_dir, c.dir);
    EXPECT_TRUE(p.options->files.empty());
    EXPECT_EQ(p.options->blink_ms, c.blink_ms);
  }
  EXPECT_TRUE(parse_options({"a.fits"}).options->watch_dir.empty());
}

// --star-log LOGFILE beside a window's FILEs or a watched folder.
TEST(Options, StarLogTakesAFile) {
  struct Case {
    std::vector<std::string> args;
    std::string log;
  };
  const Case cases[] = {
      {{"--star-log", "focus.txt", "--watch", "night"}, "focus.txt"},
      {{"--star", "a.fits", "--star-log", "-odd", "b.fits"}, "-odd"},
      {{"a.fits"}, ""},
  };
  for (const Case& c : cases) {
    const fits::ParsedOptions p = parse_options(c.args);
    ASSERT_TRUE(p.options) << c.args[0] << ": " << p.error;
    EXPECT_EQ(p.options->star_log, c.log);
  }
}

TEST(Options, Refused) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{}, "no FITS file given"},
      {{"--print"}, "no FITS file given"},
      {{"--print", "a.fits", "b.fits"}, "--print and --view take one FITS file"},
      {{"--view", "v.raw", "a.fits", "b.fits"}, "--print and --view take one FITS file"},
      {{"--at", "1,2", "--print", "a.fits"}, "--at: no --print or --view beside it"},
      {{"--blink", "49", "a.fits"},
       "--blink 49: not a whole number of milliseconds from 50 to 10000"},
      {{"--blink", "10001", "a.fits"},
       "--blink 10001: not a whole number of milliseconds from 50 to 10000"},
      {{"--blink", "1e3", "a.fits"},
       "--blink 1e3: not a whole number of milliseconds from 50 to 10000"},
      {{"a.fits", "--blink"}, "--blink needs a value"},
      {{"--at", "3", "a.fits"}, "--at 3: not X,Y in FITS pixels"},
      {{"--at", "3,", "a.fits"}, "--at 3,: not X,Y in FITS pixels"},
      {{"--at", "x,4", "a.fits"}, "--at x,4: not X,Y in FITS pixels"},
      {{"--at", "1e999,4", "a.fits"}, "--at 1e999,4: not X,Y in FITS pixels"},
      {{"--at", "nan,4", "a.fits"}, "--at nan,4: not X,Y in FITS pixels"},
      {{"--frobnicate", "a.fits"}, "unknown option --frobnicate"},
      {{"a.fits", "--block"}, "--block needs a value"},
      {{"--block", "0", "a.fits"}, "--block 0: not a whole number from 1 up"},
      {{"--block", "-3", "a.fits"}, "--block -3: not a whole number from 1 up"},
      {{"--block", "2x", "a.fits"}, "--block 2x: not a whole number from 1 up"},
      {{"--block", "99999999999", "a.fits"}, "--block 99999999999: not a whole number from 1 up"},
      {{"--view", "", "a.fits"}, "--view needs a file name"},
      {{"--watch"}, "--watch needs a value"},
      {{"--watch", ""}, "--watch needs a folder"},
      {{"--watch", "night", "a.fits"},
       "--watch DIR: no FILE, --print, --view, --at or --header beside it"},
      {{"--print", "--watch", "night"},
       "--watch DIR: no FILE, --print, --view, --at or --header beside it"},
      {{"--watch", "night", "--view", "v.raw"},
       "--watch DIR: no FILE, --print, --view, --at or --header beside it"},
      {{"--at", "1,2", "--watch", "night"},
       "--watch DIR: no FILE, --print, --view, --at or --header beside it"},
      {{"--header", "--watch", "night"},
       "--watch DIR: no FILE, --print, --view, --at or --header beside it"},
      {{"--watch", "night", "--fit", "--block", "2"}, "--fit and --block: one or the other"},
      {{"a.fits", "--star-log"}, "--star-log needs a value"},
      {{"--star-log", "", "a.fits"}, "--star-log needs a file name"},
      {{"--star-log", "f.txt", "--at", "1,2", "a.fits"},
       "--star-log LOGFILE: no --print, --view, --at or --header beside it"},
      {{"--print", "--star-log", "f.txt", "a.fits"},
       "--star-log LOGFILE: no --print, --view, --at or --header beside it"},
      {{"--star-log", "f.txt", "--view", "v.raw", "a.fits"},
       "--star-log LOGFILE: no --print, --view, --at or --header beside it"},
      {{"--header", "--star-log", "f.txt", "a.fits"},
       "--star-log LOGFILE: no --print, --view, --at or --header beside it"},
  };
  for (const Case& c : cases) {
    const fits::ParsedOptions p = parse_options(c.args);
    EXPECT_FALSE(p.options);
    EXPECT_EQ(p.error, c.error);
  }
  EXPECT_TRUE(parse_options({"a.fits", "--help"}).help);
}

TEST(ShellQuote, QuotesOnlyWhatAShellWouldChange) {
  const std::pair<std::string, std::string> cases[] = {
      {"frame.fits", "frame.fits"},
      {"/data/m31_2026-10-01+v2.fits", "/data/m31_2026-10-01+v2.fits"},
      {"my frame.fits", "'my frame.fits'"},
      {"it's.fits", "'it'\\''s.fits'"},
      {"$HOME.fits", "'$HOME.fits'"},
      {"a*b?.fits", "'a*b?.fits'"},
      {"~x.fits", "'~x.fits'"},
      {"a;rm -rf.fits", "'a;rm -rf.fits'"},
      {"", "''"},
      {"caf\xc3\xa9.fits", "'caf\xc3\xa9.fits'"},
      // Control characters: $'...', so that what is seen is what runs.
      {"a\rb.fits", "$'a\\rb.fits'"},
      {"\x1b[2J\n\t.fits", "$'\\x1b[2J\\n\\t.fits'"},
      {"it's\\\x7f", "$'it\\'s\\\\\\x7f'"},
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(fits::shell_quote(text), quoted);
  }
  // Names in messages: as they stand unless they hold control characters.
  EXPECT_EQ(fits::shown_name("my frame.fits"), "my frame.fits");
  EXPECT_EQ(fits::shown_name("a\rb"), "$'a\\rb'");
}

TEST(Options, FitAndNotWithBlock) {
  const fits::ParsedOptions fit = parse_options({"--fit", "a.fits"});
  ASSERT_TRUE(fit.options);
  EXPECT_TRUE(fit.options->fit);
  EXPECT_EQ(fit.options->block, 0);
  EXPECT_EQ(parse_options({"--fit", "--block", "3", "a.fits"}).error,
            "--fit and --block: one or the other");
  EXPECT_EQ(parse_options({"--block", "4294967297", "a.fits"}).error,
            "--block 4294967297: not a whole number from 1 up");
}

TEST(MorvikCommand, ArgumentsAndLine) {
  fits::MorvikCommand c;
  c.width = 800;
  c.height = 600;
  c.file = "my image.fits";
  c.min = -200;
  c.exp = 11;
  c.header_bytes = 2880;
  EXPECT_EQ(fits::morvik_arguments(c),
            (std::vector<std::string>{"M", "800", "600", "my image.fits", "-200", "11", "2880"}));
  EXPECT_EQ(fits::command_text(c), "Morvik M 800 600 'my image.fits' -200 11 2880");
}

}  // namespace
