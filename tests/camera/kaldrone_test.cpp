/*
 * Exercises the set-up program that asks for a site, a port and two timings, calibrates a delay
 * loop and writes ccd_info.cfg. The first tests call the helpers for prompting, burst sizing,
 * delay counts and printing directly. The fixture runs the program on scripted text and scripted
 * clock readings, with a port that records its writes, so calibration is repeatable. A run leaves
 * its printed text, its number of clock readings, the recorded writes and the file. Text and
 * readings are consumed in order, so a script must follow the program's order of questions and
 * bursts.
 */
#include "camera/kaldrone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "camera/calibration.h"
#include "camera/platform/recording_port.h"
#include "camera/platform/scripted_ticks.h"
#include "stream_fixture.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Five rejected entries and the accepted 90 account for six prompts. The bounds are inclusive
// although the prompt prints <, and nan and both infinities count as out of range. The leftover
// "next" shows that an entry takes one line and no more.
TEST(AskValue, AsksAgainUntilTheValueIsWithinBothBounds) {
  camera_test::Streams io("90.01\n-90.5\nnan\ninf\n-INF\n90\nnext\n");
  EXPECT_EQ(*camera::ask_value("  Enter value", -90, 90, io.in, io.out), 90.0);
  const std::string prompt = "  Enter value (-90.00 < x < 90.00) -> ";
  std::string six;
  for (int i = 0; i < 6; ++i) {
    six += prompt;
  }
  EXPECT_EQ(io.output(), six);
  EXPECT_EQ(io.rest_of_input(), "next\n");
}

// Text that holds no number reads as 0, so abc is accepted here because 0 lies within the bounds.
TEST(AskValue, AcceptsTheLowerBoundAndTextWithoutANumber) {
  camera_test::Streams io("0\nabc\n");
  EXPECT_EQ(*camera::ask_value("  Enter value", 0, 20, io.in, io.out), 0.0);
  EXPECT_EQ(*camera::ask_value("  Enter value", 0, 20, io.in, io.out), 0.0);
  EXPECT_EQ(io.output(),
            "  Enter value (0.00 < x < 20.00) ->   Enter value (0.00 < x < 20.00) -> ");
}

// 500 is rejected, so a second prompt is printed before the read meets the end of input and an
// error comes back in place of a value.
TEST(AskValue, GivesNoValueWhenTheInputEnds) {
  camera_test::Streams io("500\n");
  const common::Result<double> value = camera::ask_value("  Enter value", 0, 100, io.in, io.out);
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().why, "Error: end of input\n");
  // The two prompts alone: the caller prints why.
  EXPECT_EQ(io.output(),
            "  Enter value (0.00 < x < 100.00) ->   Enter value (0.00 < x < 100.00) -> ");
}

struct LoopsCase {
  std::uint32_t ticks;
  std::uint16_t loops;
};

// The expected value is 91 000 divided by the ticks of a 1000-loop burst, rounded down and capped
// at 65 535: 5 s at 18.2 ticks per second is 91 ticks, times 1000 loops. So 3 ticks give 30 333
// and 91 001 ticks give 0. Zero ticks take the cap, as there is nothing to divide by.
TEST(LoopsForFiveSeconds, SizesABurstToAboutFiveSeconds) {
  const LoopsCase cases[] = {
      {0, 65535},  // no tick seen: as long as a burst can be
      {1, 65535},  // 91 000 does not fit
      {2, 45500},  // 2 / 18.2 s per 1000 loops
      {91, 1000},  // 5 s per 1000 loops
      {182, 500},       {3, 30333}, {91000, 1}, {91001, 0},  // 1000 loops took longer than 5000 s
      {0xFFFFFFFFu, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(camera::loops_for_5_seconds(c.ticks), c.loops) << c.ticks << " ticks";
  }
}

struct DelayCase {
  double time_us;
  double r0;
  double r50;
  std::uint16_t count;
};

// The count is (time_us - r0) / per_count, truncated, plus one. For 5.0 with r0 1.5 and r50 14.0,
// per_count is 12.5 / 50 = 0.25, and 3.5 / 0.25 = 14 gives 15. The 1.1 and 6.1 rows are exactly 39
// and 89 on paper but land just below in binary, so a change of precision or rounding would show
// up as 40 or 90.
TEST(DelayCountFor, TruncatesTheExtendedQuotientAndAddsOne) {
  const DelayCase cases[] = {
      {5.0, 1.1, 6.1, 39},      // quotient just below 39
      {10.0, 1.1, 6.1, 89},     // just below 89
      {5.0, 1.5, 14.0, 15},     // 14 exactly
      {10.0, 1.5, 14.0, 35},    // 34 exactly
      {3.4975, 0.0, 12.5, 14},  // 13.99 truncates to 13
      {0.0, 0.0, 12.5, 1},
  };
  for (const auto& c : cases) {
    const double per_count = camera::per_count_of(c.r0, c.r50);
    EXPECT_EQ(camera::delay_count_for(c.time_us, c.r0, per_count), c.count)
        << c.time_us << " us, r0 " << c.r0 << ", r50 " << c.r50;
  }
}

TEST(DelayCountFor, KeepsCountsWithinSixteenBitsInsteadOfWrapping) {
  const double per_count = 0.25;
  // A timing less than one count below r0 still truncates to 0, plus one.
  EXPECT_EQ(camera::delay_count_for(1.4, 1.5, per_count), 1);
  // One count or more below r0: the truncated quotient is -1 or less.
  EXPECT_EQ(camera::delay_count_for(1.25, 1.5, per_count), 0);
  EXPECT_EQ(camera::delay_count_for(0.0, 20.0, per_count), 0);
  // Quotients of 65 534 and up no longer fit.
  EXPECT_EQ(camera::delay_count_for(16383.5 + 1.5, 1.5, per_count), 65535);
  // The quotient is 65 535, so adding one would give 65 536, which wraps to 0 in sixteen bits.
  EXPECT_EQ(camera::delay_count_for(16383.75 + 1.5, 1.5, per_count), 65535);
  EXPECT_EQ(camera::delay_count_for(100.0, 0.0, 1e-9), 65535);
  EXPECT_EQ(camera::delay_count_for(16383.25 + 1.5, 1.5, per_count), 65534);
}

// Dividing by a per_count of 0 gives infinity, while 0 / 0 and a nan per_count give nan. None of
// these converts to an integer with a defined result, so the optional comes back empty, which is
// distinct from a count of 0.
TEST(DelayCountFor, GivesNoValueForANonFiniteQuotient) {
  EXPECT_EQ(camera::delay_count_for(5.0, 1.0, 0.0), std::nullopt);
  EXPECT_EQ(camera::delay_count_for(1.0, 1.0, 0.0), std::nullopt);  // 0 / 0
  EXPECT_EQ(camera::delay_count_for(5.0, 1.0, std::nan("")), std::nullopt);
}

// A zero or negative step is returned as it is; the calibration tests further down cover how the
// program reacts to one.
TEST(PerCountOf, IsTheDifferenceOverFifty) {
  EXPECT_EQ(camera::per_count_of(1.5, 14.0), 0.25);
  EXPECT_EQ(camera::per_count_of(1.1, 6.1), 0.1);
  EXPECT_EQ(camera::per_count_of(2.0, 2.0), 0.0);
  EXPECT_LT(camera::per_count_of(3.0, 2.0), 0.0);
}

// SettleDelay 40000 does not fit a signed sixteen-bit number and prints as 40000 - 65536 = -25536.
// The port shows its low sixteen bits, so 0x10378 prints as 0x378. Angles and time zone are held
// in millionths.
TEST(PrintSettings, ShowsCountsAsSignedSixteenBitAndThePortInHex) {
  camera::ccd_config r;
  r.Tag = 1;
  r.Latitude = 37299999;
  r.Longitude = -120595900;
  r.TimeZone = -8000000;
  r.PortAddress = 0x10378;
  r.SettleDelay = 40000;
  r.ConvertDelay = 89;
  camera_test::Streams io("");
  camera::print_settings(r, io.out);
  EXPECT_EQ(io.output(),
            "Config file Settings\n"
            "  Latitude     : 37.299999\n"
            "  Longitude    : -120.595900\n"
            "  TimeZone     : -8.000000\n"
            "  SettleDelay  : -25536\n"
            "  ConvertDelay : 89\n"
            "  Port address : 0x378\n");
}

// The tick readings of one whole calibration: pass 1 (the program's pair
// around the routine's pair), the loop time, pass 2, the count time.
// Each 1000-loop pass takes 91 ticks, so both timed bursts run 1000 loops;
// the loop time takes 2 ticks and the count time 22.
const std::vector<std::uint32_t> kCalibration_ticks = {100, 100, 191, 191, 200, 202,
                                                       300, 300, 391, 391, 400, 422};

// Gives each test its own folder and config path, plus a recording port. The port belongs to the
// fixture and not to a run, so its writes add up across several runs in one test until clear() is
// called, while output_ and tick_reads_ are replaced by each run.
class Kaldrone : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("kaldrone_test_" +
                     std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    dir_ = scratch_->path();
    config_ = (dir_ / "ccd_info.cfg").string();
  }
  void TearDown() override { scratch_.reset(); }

  // Runs the program on `input`; returns its exit status.
  int run(const std::string& input,
          const std::vector<std::uint32_t>& ticks_script = kCalibration_ticks) {
    camera_test::Streams io(input);
    camera::ScriptedTicks ticks(ticks_script);
    // The timer and the context share one ScriptedTicks, so the program's readings and the timer's
    // own come from a single script in the order they happen.
    camera::PortBurstTimer<camera::RecordingPort> timer(port_, ticks);
    camera::KaldroneContext context{io.in,          io.out, ticks, timer, "printer port test",
                                    config_.c_str()};
    const int status = camera::run_kaldrone(context);
    output_ = io.output();
    tick_reads_ = ticks.reads();
    return status;
  }

  // The dialogue after the pause.
  std::string dialogue() const {
    const std::string pause = "Press Return to continue...\n";
    const auto at = output_.find(pause);
    return at == std::string::npos ? std::string() : output_.substr(at + pause.size());
  }

  std::vector<std::uint8_t> file_bytes() const {
    std::ifstream file(config_, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>());
  }

  // Words are four bytes, lowest first, and at() throws if the file is too short for word n. The
  // top byte is widened to unsigned before its shift, because a set bit 7 moved up by 24 would
  // reach the sign bit of an int.
  std::int32_t file_word(int n) const {
    const auto b = file_bytes();
    const auto i = 4 * static_cast<std::size_t>(n);
    return static_cast<std::int32_t>(b.at(i) | (b.at(i + 1) << 8) | (b.at(i + 2) << 16) |
                                     (static_cast<std::uint32_t>(b.at(i + 3)) << 24));
  }

  std::optional<test_support::ScratchFolder> scratch_;
  fs::path dir_;
  std::string config_;
  camera::RecordingPort port_;
  std::string output_;
  std::size_t tick_reads_ = 0;
};

// The leading newline answers the pause. The rest answer latitude, longitude, time zone, port,
// settling time and conversion time, in that order.
const char* const kFullInput = "\n45.5959\n-120.5959\n-8\n0x378\n5\n10\n";

const char* const kLatitudeQuestion =
    "\nEnter latitude in DD.MMSSss\n"
    "  Example: 45.5959\n";
const char* const kLatitudePrompt = "  Enter value (-90.00 < x < 90.00) -> ";

TEST_F(Kaldrone, RunsTheWholeSetUp) {
  EXPECT_EQ(run(kFullInput), 0);
  EXPECT_EQ(output_.rfind("KALDRONE version 0.90,  printer port test\n", 0), 0u);
  EXPECT_EQ(dialogue(),
            "\nEnter latitude in DD.MMSSss\n"
            "  Example: 45.5959\n"
            "  Enter value (-90.00 < x < 90.00) -> "
            "\nEnter East Longitude in DD.MMSSss\n"
            "  Example: -120.5959\n"
            "  Enter value (-180.00 < x < 180.00) -> "
            "\nEnter timezone difference to UT in hours\n"
            "  Example: PST=-8.0, PDT=-7.0, EDT=-4.0\n"
            "  Enter value (-12.00 < x < 12.00) -> "
            "\nEnter printer port hex address\n"
            "  Example (for LPT1): 0x378\n"
            "  Enter print port address -> "
            "\nEnter amplifier settling time in microseconds.\n"
            "  Example: 5.0\n"
            "  Enter value (0.00 < x < 20.00) -> "
            "\nEnter ADC conversion time in microseconds.\n"
            "  Example: 10.0\n"
            "  Enter value (0.00 < x < 100.00) -> "
            "\n****** Calculating timing parameters *******\n\n"
            "*** Important!! Not not move the mouse\n"
            "*** or press any keys since this causes\n"
            "*** interrupts, affecting timing results\n\n"
            "Determining system speed pass 1...\n\n"
            "Determining loop time...\n\n"
            "Determining system speed pass 2...\n\n"
            "Determining count time...\n\n"
            "Writing out CCD config file 'CCD_INFO.CFG'\n\n"
            "Verifing config file 'CCD_INFO.CFG'\n\n"
            "Config file Settings\n"
            "  Latitude     : 45.595900\n"
            "  Longitude    : -120.595900\n"
            "  TimeZone     : -8.000000\n"
            "  SettleDelay  : 18\n"
            "  ConvertDelay : 41\n"
            "  Port address : 0x378\n"
            "Program 'kaldrone' complete sucessfully\n");
  // r0 = 2 / (1000 * 18.2) * 10000, r50 = 11 * r0, per_count = r0 / 5:
  // (5 - r0) / per_count = 17.75 and (10 - r0) / per_count = 40.5.
  const std::vector<std::int32_t> words = {1, -120595900, 45595900, -8000000, 0x378, 18, 41};
  ASSERT_EQ(file_bytes().size(), 32u);
  // The sum is unsigned, so the negative longitude and time zone wrap modulo 2^32; the last word
  // of the file must equal it.
  std::uint32_t sum = 0;
  for (int n = 0; n < 7; ++n) {
    EXPECT_EQ(file_word(n), words[static_cast<std::size_t>(n)]) << "word " << n;
    sum += static_cast<std::uint32_t>(words[static_cast<std::size_t>(n)]);
  }
  EXPECT_EQ(static_cast<std::uint32_t>(file_word(7)), sum);
  EXPECT_EQ(tick_reads_, kCalibration_ticks.size());
  // Four bursts of 1000 loops of 100 writes.
  EXPECT_EQ(port_.written().size(), 400000u);
}

// Entries equal to a bound (90, -180, 12, 20, 100) are accepted. The port is asked three times,
// for the empty line, LPT1 and 378, which is read as hex without a 0x.
TEST_F(Kaldrone, AsksAgainForValuesOutOfBoundsAndPortsWithoutAValue) {
  EXPECT_EQ(run("\n90.01\nnan\n90\n-180.5\n-INF\n-180\n12\n\nLPT1\n378\n20.5\n20\n100\n"), 0);
  const std::string d = dialogue();
  auto count = [&](const std::string& what) {
    int n = 0;
    for (auto at = d.find(what); at != std::string::npos; at = d.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count(kLatitudePrompt), 3);
  EXPECT_EQ(count("  Enter value (-180.00 < x < 180.00) -> "), 3);
  EXPECT_EQ(count("  Enter value (-12.00 < x < 12.00) -> "), 1);
  EXPECT_EQ(count("  Enter print port address -> "), 3);
  EXPECT_EQ(count("\nEnter printer port hex address\n"), 1);  // the explanation once
  EXPECT_EQ(count("  Enter value (0.00 < x < 20.00) -> "), 2);
  EXPECT_EQ(count("  Enter value (0.00 < x < 100.00) -> "), 1);
  EXPECT_EQ(file_word(2), 90000000);
  EXPECT_EQ(file_word(1), -180000000);
  EXPECT_EQ(file_word(3), 12000000);
  EXPECT_EQ(file_word(4), 0x378);
}

TEST_F(Kaldrone, PauseConsumesOnlyOneCharacter) {
  // "4" is taken by the pause; the latitude prompt reads "5.5" at once.
  EXPECT_EQ(run("45.5\n-120\n-8\n378\n5\n10\n"), 0);
  const std::string d = dialogue();
  EXPECT_EQ(d.rfind(std::string(kLatitudeQuestion) + kLatitudePrompt +
                        "\nEnter East Longitude in DD.MMSSss\n",
                    0),
            0u);
  EXPECT_NE(d.find("  Latitude     : 5.500000\n"), std::string::npos);
  EXPECT_NE(d.find("  Longitude    : -120.000000\n"), std::string::npos);
}

// The pause takes the y and leaves its newline, so the latitude read gets an empty line, which
// counts as 0. Longitude still receives -120.
TEST_F(Kaldrone, ACharacterAndReturnAtThePauseLeaveAnEmptyLatitude) {
  EXPECT_EQ(run("y\n-120\n-8\n378\n5\n10\n"), 0);
  EXPECT_EQ(file_word(2), 0);
  EXPECT_EQ(file_word(1), -120000000);
}

// The double nearest 37.3 is slightly below it, so its product with 1 000 000, kept in extended
// precision and truncated, is 37 299 999. Rounding, or a product in plain double, would give 37
// 300 000. A bare 0x has no digits and is taken as port 0, unlike an empty line, which is asked
// again.
TEST_F(Kaldrone, StoresTheTruncatedExtendedProduct) {
  EXPECT_EQ(run("\n37.3\n0\n0\n0x\n5\n10\n"), 0);
  EXPECT_EQ(file_word(2), 37299999);
  EXPECT_EQ(file_word(4), 0);
  EXPECT_NE(dialogue().find("  Latitude     : 37.299999\n"), std::string::npos);
  EXPECT_NE(dialogue().find("  Port address : 0x0\n"), std::string::npos);
}

// The inputs stop at successive questions, with two more that end after rejected entries. The
// absent Calculating line shows that calibration never began, and the file is written after
// calibration, so none may exist.
TEST_F(Kaldrone, EndOfInputAnywhereStopsWithAnErrorAndNoFile) {
  const char* const cut_inputs[] = {
      "",                             // at the pause
      "\n",                           // latitude
      "\n45\n",                       // longitude
      "\n45\n-120\n",                 // time zone
      "\n45\n-120\n-8\n",             // port
      "\n45\n-120\n-8\n\n\n",         // port, after two empty entries
      "\n45\n-120\n-8\n378\n",        // settling time
      "\n45\n-120\n-8\n378\n5\n",     // conversion time
      "\n45\n-120\n-8\n378\n5\n500",  // conversion time, after a value out of bounds
  };
  for (const char* input : cut_inputs) {
    EXPECT_EQ(run(input), 255) << '"' << input << '"';
    const std::string tail = "Error: end of input\n";
    ASSERT_GE(output_.size(), tail.size());
    EXPECT_EQ(output_.substr(output_.size() - tail.size()), tail) << '"' << input << '"';
    EXPECT_EQ(output_.find("Calculating"), std::string::npos);
    EXPECT_FALSE(fs::exists(config_));
  }
}

// The tick readings of one measurement whose four bursts take the given
// ticks, starting at `base` (as kCalibration_ticks lays them out).
std::vector<std::uint32_t> measurement(std::uint32_t pass1, std::uint32_t r0, std::uint32_t pass2,
                                       std::uint32_t r50, std::uint32_t base) {
  // A pass takes four readings, an outer pair around an inner one, and a single burst takes two.
  // What counts is the difference within a pair, so readings may step back between phases: a pass
  // 2 of 182 ends at base + 382 although the count time starts at base + 300.
  return {
      base,       base,       base + pass1,       base + pass1,       base + 100, base + 100 + r0,
      base + 200, base + 200, base + 200 + pass2, base + 200 + pass2, base + 300, base + 300 + r50};
}

// `bad` measurements of one kind, then the good one of kCalibration_ticks.
std::vector<std::uint32_t> after_bad_measurements(int bad, const std::vector<std::uint32_t>& kind) {
  // Measurements are laid end to end, twelve readings each. The closing 91, 2, 91, 22 has the same
  // differences as kCalibration_ticks, so a run that reaches it must arrive at the same delay
  // counts. kind needs four entries in the order of MeaninglessCase::ticks.
  std::vector<std::uint32_t> script;
  for (int n = 0; n < bad; ++n) {
    for (const std::uint32_t t : measurement(kind[0], kind[1], kind[2], kind[3], 1000u * n)) {
      script.push_back(t);
    }
  }
  for (const std::uint32_t t : measurement(91, 2, 91, 22, 1000u * bad)) {
    script.push_back(t);
  }
  return script;
}

struct MeaninglessCase {
  const char* what;
  std::vector<std::uint32_t> ticks;  // pass 1, loop time, pass 2, count time
};

// In these rows the count-time burst is no longer than the loop-time burst, so r50 - r0 is zero or
// negative and yields no positive time per count. Both passes stay at 91 ticks, which keeps the
// bursts at 1000 loops.
const MeaninglessCase kMeaningless[] = {
    {"count-time burst within one tick", {91, 2, 91, 0}},
    {"r50 equal to r0", {91, 2, 91, 2}},
    {"both timed bursts within one tick", {91, 0, 91, 0}},
    {"r50 below r0", {91, 10, 91, 5}},
};

TEST_F(Kaldrone, AMeaninglessCalibrationIsMeasuredAgainSilently) {
  ASSERT_EQ(run(kFullInput), 0);
  const std::string clean_run = output_;
  const std::vector<std::uint8_t> clean_file = file_bytes();
  for (const MeaninglessCase& c : kMeaningless) {
    // The fewest and the most bad measurements that still leave an attempt for the good one.
    for (const int bad : {1, camera::kCalibrationAttempts - 1}) {
      // Otherwise the file of the preceding run could pass for one written now.
      fs::remove(config_);
      port_.clear();
      EXPECT_EQ(run(kFullInput, after_bad_measurements(bad, c.ticks)), 0) << c.what << bad;
      // The same lines as a run measured at once, and the good measurement's counts.
      EXPECT_EQ(output_, clean_run) << c.what << " " << bad;
      EXPECT_EQ(file_bytes(), clean_file) << c.what << " " << bad;
      EXPECT_EQ(tick_reads_, kCalibration_ticks.size() * static_cast<std::size_t>(bad + 1));
    }
  }
}

TEST_F(Kaldrone, ACalibrationMeaninglessEveryTimeStopsWithAnErrorAfterTheBound) {
  const std::string progress =
      "Determining system speed pass 1...\n\n"
      "Determining loop time...\n\n"
      "Determining system speed pass 2...\n\n"
      "Determining count time...\n\n";
  for (const MeaninglessCase& c : kMeaningless) {
    port_.clear();
    EXPECT_EQ(run(kFullInput, after_bad_measurements(camera::kCalibrationAttempts, c.ticks)), 255)
        << c.what;
    const auto at = dialogue().find(progress);
    ASSERT_NE(at, std::string::npos) << c.what;
    EXPECT_EQ(
        dialogue().substr(at + progress.size()).rfind("Error: timing calibration failed (r0 = ", 0),
        0u)
        << c.what << ": " << dialogue();
    EXPECT_EQ(dialogue().find("Determining", at + progress.size()), std::string::npos);
    // The script holds just this many measurements; a further attempt would repeat the last
    // reading and raise the count.
    EXPECT_EQ(tick_reads_,
              kCalibration_ticks.size() * static_cast<std::size_t>(camera::kCalibrationAttempts))
        << c.what;
    EXPECT_FALSE(fs::exists(config_)) << c.what;
  }
  // The last measurement is the one reported: here a loop-time burst of
  // 10 ticks and a count-time burst of 5 in 1000 loops.
  EXPECT_NE(output_.find("Error: timing calibration failed (r0 = 5.494505 us, r50 = 2.747253 "
                         "us)\n"),
            std::string::npos)
      << output_;
}

TEST_F(Kaldrone, ALoopTimeBurstWithinOneTickIsMeasuredOnce) {
  // r0 = 0 and r50 = 22 / 18200 * 10000 us: the counts are (time / per_count) + 1.
  EXPECT_EQ(run(kFullInput, measurement(91, 0, 91, 22, 100)), 0);
  EXPECT_EQ(tick_reads_, kCalibration_ticks.size());
  EXPECT_EQ(file_word(5), 21);  // 5 / (12.087912 / 50) = 20.68
  EXPECT_EQ(file_word(6), 42);  // 10 / (12.087912 / 50) = 41.36
}

TEST_F(Kaldrone, TheCountTimeBurstRunsTheLoopsSizedByPassTwo) {
  // Pass 1 takes 91 ticks (1000 loops for the loop time), pass 2 takes 182
  // (500 loops for the count time).
  EXPECT_EQ(run(kFullInput, measurement(91, 2, 182, 11, 100)), 0);
  // At 100 writes per loop this is 350 000. The 11 ticks over 500 loops give the same r50 as 22
  // over 1000.
  EXPECT_EQ(port_.written().size(), 100u * (1000 + 1000 + 1000 + 500));
}

TEST_F(Kaldrone, FailedWriteStopsWithAnError) {
  // This folder is never created, so the file cannot be opened. run takes the path from config_
  // when called, so the change has to come first.
  config_ = (dir_ / "missing" / "ccd_info.cfg").string();
  EXPECT_EQ(run(kFullInput), 255);
  EXPECT_NE(dialogue().find("Writing out CCD config file 'CCD_INFO.CFG'\n\n"
                            "Error: writing config file\n"),
            std::string::npos);
  EXPECT_EQ(dialogue().find("Verifing"), std::string::npos);
}

}  // namespace
