// morvik-fits's options, shell quoting and the Morvik line.
#include "fits/command_line.h"

#include <gtest/gtest.h>

namespace {

using fits::parse_options;

// Checks how argument lists become options, how names are quoted for a shell, and how a Morvik
// command is built as an argument vector and as one line of text. Most tests walk a table: a row
// holds the arguments and what must come back, and a loop runs the call under test on it. An
// accepted list gives a ParsedOptions whose options are set, while a refused one leaves options
// empty and puts the whole message in error. The tests share no state, so a row can be added or
// moved freely.
TEST(Options, Accepted) {
  struct Case {
    std::vector<std::string> args;
    bool print, minmax;
    int block;
    // An empty view stands for no --view given, as a block of 0 stands for no --block.
    std::string view, file;
  };
  // Options may come before or after the file. A bare "--" ends them, so the "--print" behind it
  // is a file name and print_only stays false. A single "-" is taken as a file name too.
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
    // ASSERT rather than EXPECT, because the lines below read through p.options, which is empty
    // after a refusal. It ends the whole test, so rows after a failing one are not run.
    ASSERT_TRUE(p.options) << c.args[0] << ": " << p.error;
    EXPECT_EQ(p.options->print_only, c.print);
    // --minmax leaves no flag of its own in the options; it shows only as the kind of limits.
    EXPECT_EQ(p.options->limits.kind == fits::Limits::Kind::kMinMax, c.minmax);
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
    // Stays nullopt without --at, so a point at 0,0 could still be told from no point at all.
    std::optional<std::pair<double, double>> at;
  };
  // Without --blink the time is 500 ms. The rows with 50 and 10000 sit on the two ends of the
  // accepted range, and their neighbours 49 and 10001 are in the Refused table. --at reads signs
  // and exponents: "1e2,+7.25" gives 100 and 7.25.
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
    // file repeats the first entry of files, so the two must agree however many frames are given.
    EXPECT_EQ(p.options->file, c.files.front());
    EXPECT_EQ(p.options->blink_ms, c.blink_ms);
    // Compared exactly, which is sound here because 12.5, -3, 100 and 7.25 all have exact binary
    // values.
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
  // The word after --watch is its value even when it starts with a dash, so "-odd" is a folder and
  // not an unknown option. The folder is kept as typed, trailing slash included.
  const Case cases[] = {
      {{"--watch", "night"}, "night", 500},
      {{"--minmax", "--watch", "/data/night/", "--blink", "200"}, "/data/night/", 200},
      {{"--watch", "-odd"}, "-odd", 500},
  };
  for (const Case& c : cases) {
    const fits::ParsedOptions p = parse_options(c.args);
    ASSERT_TRUE(p.options) << c.args[1] << ": " << p.error;
    EXPECT_EQ(p.options->watch_dir, c.dir);
    // A watched folder leaves files empty, so code that takes files.front() has to look at
    // watch_dir first.
    EXPECT_TRUE(p.options->files.empty());
    EXPECT_EQ(p.options->blink_ms, c.blink_ms);
  }
  // An empty watch_dir is how a plain run with FILEs is told from a watching one.
  EXPECT_TRUE(parse_options({"a.fits"}).options->watch_dir.empty());
}

// --star-log LOGFILE beside a window's FILEs or a watched folder.
TEST(Options, StarLogTakesAFile) {
  struct Case {
    std::vector<std::string> args;
    std::string log;
  };
  // As with --watch, a value starting with a dash is accepted. The last row shows that star_log is
  // empty when no log is asked for.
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
    // The complete message, compared word for word: rewording an error in the parser means
    // changing its rows here.
    std::string error;
  };
  // A missing value and an empty one get different messages: "--watch needs a value" when nothing
  // follows, "--watch needs a folder" for "". Numbers must be used up to the last character, so
  // "2x" is refused, and 1e999, too large for a double, is refused like nan. With --star-log and
  // --at together, the message is the one about --star-log.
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
    // The first row has no arguments at all, so the checks below must not print c.args[0] as the
    // other loops do.
    const fits::ParsedOptions p = parse_options(c.args);
    // EXPECT is enough, since nothing is read through p.options; a failing row does not hide the
    // ones after it.
    EXPECT_FALSE(p.options);
    EXPECT_EQ(p.error, c.error);
  }
  EXPECT_TRUE(parse_options({"a.fits", "--help"}).help);
}

// --scale names a scale; --limits zscale, minmax, a central percentage or two
// values (--minmax the same as --limits minmax, the last given counting).
TEST(Options, ScaleAndLimits) {
  using Kind = fits::Limits::Kind;
  struct Case {
    std::vector<std::string> args;
    fits::Scale scale;
    Kind kind;
    // Each is 0 unless the kind uses it: percent for kPercent, low and high for kValues.
    double percent, low, high;
  };
  // A later limits option replaces the earlier one whole, not just its kind: "--limits 90%
  // --minmax" must give kMinMax with percent back at 0. The scale is independent of the limits,
  // and both can stand beside --watch.
  const Case cases[] = {
      {{"a.fits"}, fits::Scale::kLinear, Kind::kZscale, 0, 0, 0},
      {{"--scale", "linear", "a.fits"}, fits::Scale::kLinear, Kind::kZscale, 0, 0, 0},
      {{"--scale", "sqrt", "a.fits"}, fits::Scale::kSqrt, Kind::kZscale, 0, 0, 0},
      {{"--scale", "log", "a.fits"}, fits::Scale::kLog, Kind::kZscale, 0, 0, 0},
      {{"--scale", "asinh", "a.fits"}, fits::Scale::kAsinh, Kind::kZscale, 0, 0, 0},
      {{"a.fits", "--scale", "histeq"}, fits::Scale::kHistEq, Kind::kZscale, 0, 0, 0},
      {{"--limits", "zscale", "a.fits"}, fits::Scale::kLinear, Kind::kZscale, 0, 0, 0},
      {{"--limits", "minmax", "a.fits"}, fits::Scale::kLinear, Kind::kMinMax, 0, 0, 0},
      {{"--minmax", "a.fits"}, fits::Scale::kLinear, Kind::kMinMax, 0, 0, 0},
      {{"--limits", "99.5%", "a.fits"}, fits::Scale::kLinear, Kind::kPercent, 99.5, 0, 0},
      {{"--limits", "100%", "a.fits"}, fits::Scale::kLinear, Kind::kPercent, 100, 0, 0},
      {{"--limits", "-12.5,1e3", "a.fits"}, fits::Scale::kLinear, Kind::kValues, 0, -12.5, 1000},
      {{"--minmax", "--limits", "90%", "a.fits"}, fits::Scale::kLinear, Kind::kPercent, 90, 0, 0},
      {{"--limits", "90%", "--minmax", "a.fits"}, fits::Scale::kLinear, Kind::kMinMax, 0, 0, 0},
      {{"--scale", "log", "--limits", "0,10", "--watch", "night"},
       fits::Scale::kLog,
       Kind::kValues,
       0,
       0,
       10},
  };
  for (const Case& c : cases) {
    const fits::ParsedOptions p = parse_options(c.args);
    ASSERT_TRUE(p.options) << c.args[0] << ": " << p.error;
    EXPECT_EQ(p.options->scale, c.scale) << c.args[1];
    EXPECT_EQ(p.options->limits.kind, c.kind) << c.args[1];
    EXPECT_EQ(p.options->limits.percent, c.percent) << c.args[1];
    EXPECT_EQ(p.options->limits.low, c.low) << c.args[1];
    EXPECT_EQ(p.options->limits.high, c.high) << c.args[1];
  }
  // The fixed tail of the message; a row puts the option and the refused value in front of it. An
  // empty value therefore gives "--scale : not linear, ...", with the space still there.
  const std::string scale_why = ": not linear, sqrt, log, asinh or histeq";
  const std::string limits_why =
      ": not zscale, minmax, P% (P above 0, at most 100) or LO,HI (LO below HI)";
  // Names are matched with their case, so "Log" and "ZSCALE" fail. A bare 99.5 is neither a
  // percentage nor a pair, and 10,10 fails because LO must lie strictly below HI.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--scale", "pow", "a.fits"}, "--scale pow" + scale_why},
      {{"--scale", "Log", "a.fits"}, "--scale Log" + scale_why},
      {{"--scale", "", "a.fits"}, "--scale " + scale_why},
      {{"a.fits", "--scale"}, "--scale needs a value"},
      {{"--limits", "99.5", "a.fits"}, "--limits 99.5" + limits_why},
      {{"--limits", "0%", "a.fits"}, "--limits 0%" + limits_why},
      {{"--limits", "100.5%", "a.fits"}, "--limits 100.5%" + limits_why},
      {{"--limits", "-5%", "a.fits"}, "--limits -5%" + limits_why},
      {{"--limits", "%", "a.fits"}, "--limits %" + limits_why},
      {{"--limits", "10,10", "a.fits"}, "--limits 10,10" + limits_why},
      {{"--limits", "20,10", "a.fits"}, "--limits 20,10" + limits_why},
      {{"--limits", "1,2,3", "a.fits"}, "--limits 1,2,3" + limits_why},
      {{"--limits", "nan,4", "a.fits"}, "--limits nan,4" + limits_why},
      {{"--limits", "1e999,4", "a.fits"}, "--limits 1e999,4" + limits_why},
      {{"--limits", ",4", "a.fits"}, "--limits ,4" + limits_why},
      {{"--limits", "ZSCALE", "a.fits"}, "--limits ZSCALE" + limits_why},
      {{"a.fits", "--limits"}, "--limits needs a value"},
  };
  for (const auto& [args, error] : refused) {
    const fits::ParsedOptions p = parse_options(args);
    // args[1] exists in each row of this table, the shortest having two arguments.
    EXPECT_FALSE(p.options) << args[1];
    EXPECT_EQ(p.error, error);
  }
}

TEST(ShellQuote, QuotesOnlyWhatAShellWouldChange) {
  // Inside single quotes a shell changes nothing, but a single quote cannot stand there: it's.fits
  // closes the quotes, adds \' and opens them again. An empty name must become '' or the argument
  // would vanish from the line. The two bytes of the é are quoted but not altered. In the $'...'
  // form the backslash and the quote are themselves escaped with a backslash.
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
  // With a control character the name takes the same $'...' form as shell_quote gives, so a
  // carriage return cannot overwrite the message on a terminal.
  EXPECT_EQ(fits::shown_name("a\rb"), "$'a\\rb'");
}

TEST(Options, FitAndNotWithBlock) {
  const fits::ParsedOptions fit = parse_options({"--fit", "a.fits"});
  ASSERT_TRUE(fit.options);
  EXPECT_TRUE(fit.options->fit);
  // --fit does not choose a block itself: block keeps the 0 that means none was given.
  EXPECT_EQ(fit.options->block, 0);
  EXPECT_EQ(parse_options({"--fit", "--block", "3", "a.fits"}).error,
            "--fit and --block: one or the other");
  // 4294967297 is 2^32 + 1. Cut down to 32 bits it would be 1, a valid block, so the range has to
  // be checked before the value is narrowed to int.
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
  // The order is fixed: M, width, height, file, min, exp, header bytes. The file name stands here
  // without quotes, since each element is already one argument and quotes would become part of the
  // name.
  EXPECT_EQ(fits::morvik_arguments(c),
            (std::vector<std::string>{"M", "800", "600", "my image.fits", "-200", "11", "2880"}));
  // The same arguments as text for a shell, with the program's name in front. Only the file name
  // has a character that needs quoting; -200 stays bare.
  EXPECT_EQ(fits::command_text(c), "Morvik M 800 600 'my image.fits' -200 11 2880");
}

}  // namespace
