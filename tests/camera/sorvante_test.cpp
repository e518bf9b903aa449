/*
 * Runs the whole program logic in memory and compares its exit status, printed report and number
 * of port writes. The helper feeds it a typed input, a list of tick readings and a recording port,
 * then cuts off the notice and the pause prompt so that each test states only what follows. The
 * program and the burst timer draw from the same tick list, so the order of its values decides
 * which reading each of them gets.
 */
#include "camera/sorvante.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camera/platform/recording_port.h"
#include "camera/platform/scripted_ticks.h"
#include "stream_fixture.h"

namespace {

struct SorvanteRun {
  int status;
  std::string report;  // what follows the notice
  std::size_t writes;
};

SorvanteRun run_sorvante(std::vector<const char*> args,
                         const std::vector<std::uint32_t>& ticks_script,
                         const std::string& input = "\n") {
  camera_test::Streams io(input);
  camera::ScriptedTicks ticks(ticks_script);
  camera::RecordingPort port;
  camera::PortBurstTimer<camera::RecordingPort> timer(port, ticks);
  camera::SorvanteContext context{std::move(args), io.in, io.out,
                                  ticks,           timer, "printer port test"};
  const int status = camera::run_sorvante(context);
  const std::string out = io.output();
  const std::string pause = "Press Return to continue...\n";
  // The prompt ends the fixed part of the output. When it is missing, the whole output is
  // returned, so the failed comparison in the test shows what was printed instead.
  const auto at = out.find(pause);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(out.rfind("\nSORVANTE version 1.10,  printer port test\n", 0), 0u);
  EXPECT_NE(at, std::string::npos);
  return {status, at == std::string::npos ? out : out.substr(at + pause.size()),
          port.written().size()};
}

TEST(Sorvante, TimesOneBurstAndReportsBothTimes) {
  // The program's pair of readings around the routine's pair.
  const SorvanteRun r = run_sorvante({"0", "1000"}, {10, 10, 13, 13});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.report,
            "Time per loop with index 0 = 1.648352 us\n"
            "Total time elapsed = 0.164835\n");
  EXPECT_EQ(r.writes, 100000u);
}

// The outer readings are 5 and 7, the inner ones 6 and 6. The burst therefore took 0 ticks, while
// the total is 2 / 18.2 = 0.109890 seconds; mixing up the pairs would change both lines.
TEST(Sorvante, ReadsTheTwoTickPairsSeparately) {
  const SorvanteRun r = run_sorvante({"1000", "1"}, {5, 6, 6, 7});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.report,
            "Time per loop with index 1000 = 0.000000 us\n"
            "Total time elapsed = 0.109890\n");
  EXPECT_EQ(r.writes, 100u);
}

// 60000 does not fit a signed 16-bit integer, so the count must stay unsigned all the way to the
// 60000 * 100 writes.
TEST(Sorvante, AcceptsTheLargestLoopCount) {
  const SorvanteRun r = run_sorvante({"0", "60000"}, {0, 0, 1, 1});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.writes, 6000000u);
}

// One loop over 91 ticks is 91 / 18.2 = 5 seconds for 100 writes, or 50000 us each.
TEST(Sorvante, ArgumentsAreDecimalLongsCutToSixteenBits) {
  // 65537 keeps its low 16 bits, 1; " +7x" reads as 7.
  const SorvanteRun r = run_sorvante({" +7x", "65537"}, {0, 0, 91, 91});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.report,
            "Time per loop with index 7 = 50000.000000 us\n"
            "Total time elapsed = 5.000000\n");
  EXPECT_EQ(r.writes, 100u);
}

// Messages come in a fixed order: count, delay, loops, usage. The range checks need at least two
// arguments but still run when there are three. "abc" reads as 0 and so fails the lower limit of
// the loop count.
TEST(Sorvante, RejectsBadArgumentsWithEveryMessageThenTheUsageLine) {
  const std::string delay = "Error: 'delay_count' must in range 0 to 1000\n";
  const std::string loops = "Error: 'num_of_loops' must in range 1 to 60000\n";
  const std::string count = "Error: Wrong number of args\n";
  const std::string usage = "Usage: pelgrane <delay_count> <num_of_loops>\n";
  const struct {
    std::vector<const char*> args;
    std::string report;
  } cases[] = {
      {{"1001", "10"}, delay + usage},
      {{"-1", "10"}, delay + usage},  // 65535
      {{"10", "0"}, loops + usage},
      {{"10", "60001"}, loops + usage},
      {{"10", "abc"}, loops + usage},
      {{"1001", "0"}, delay + loops + usage},
      {{}, count + usage},
      {{"10"}, count + usage},
      {{"5000"}, count + usage},  // a lone argument is not range-checked
      {{"10", "20", "30"}, count + usage},
      {{"1001", "0", "30"}, count + delay + loops + usage},
  };
  for (const auto& c : cases) {
    const SorvanteRun r = run_sorvante(c.args, {0, 1, 2, 3});
    EXPECT_EQ(r.status, 255) << c.args.size() << " args";
    EXPECT_EQ(r.report, c.report) << c.args.size() << " args";
    EXPECT_EQ(r.writes, 0u);
  }
}

// With the input already at its end the pause gets no character, and the burst must still run and
// be reported as usual.
TEST(Sorvante, PauseReadsOneCharacterAndEndedInputDoesNoHarm) {
  const SorvanteRun r = run_sorvante({"0", "1"}, {0, 0, 0, 0}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.report,
            "Time per loop with index 0 = 0.000000 us\n"
            "Total time elapsed = 0.000000\n");
}

}  // namespace
