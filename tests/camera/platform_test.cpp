#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/platform/printer_port.h"
#include "camera/platform/recording_port.h"
#include "camera/platform/scripted_ticks.h"
#include "camera/platform/tick_counter.h"
#include "tests/support/scratch_folder.h"

namespace {

struct ClockCase {
  std::uint64_t seconds;
  std::uint32_t nanoseconds;
  std::uint32_t ticks;
};

// Seconds and nanoseconds are combined before rounding down: 0.999999999 s is 18.19 ticks and
// gives 18, while 5 s is exactly 91. The count does not restart after a day.
TEST(TicksFromClock, CountsEighteenPointTwoPerSecondRoundingDown) {
  const ClockCase cases[] = {
      {0, 0, 0},        {0, 54945054, 0},  // a tick is 1/18.2 s = 54 945 054.9 ns
      {0, 54945055, 1}, {0, 999999999, 18}, {1, 0, 18},          {5, 0, 91},
      {10, 0, 182},     {3600, 0, 65520},   {86400, 0, 1572480},  // a whole day, where the BIOS
                                                                  // counter would restart
  };
  for (const auto& c : cases) {
    EXPECT_EQ(camera::ticks_from_clock(c.seconds, c.nanoseconds), c.ticks)
        << c.seconds << " s " << c.nanoseconds << " ns";
  }
}

// 235 987 214 s is 4 294 967 294.8 ticks, rounded down. One second later it is 4 294 967 313,
// which less 2^32 leaves 17. The unsigned subtraction 17 - 4 294 967 294 wraps back to 19, so an
// interval survives the turn of the counter.
TEST(TicksFromClock, KeepsTheLowThirtyTwoBitsSoDifferencesStayRight) {
  // 2^32 ticks is 2^32 / 18.2 s = 235 987 214.07 s.
  const std::uint32_t before = camera::ticks_from_clock(235987214, 0);
  const std::uint32_t after = camera::ticks_from_clock(235987215, 0);
  EXPECT_EQ(before, 4294967294u);
  EXPECT_EQ(after, 17u);  // the count went round
  EXPECT_EQ(after - before, 19u);
}

TEST(MonotonicTicks, NeverRunsBackwards) {
  camera::MonotonicTicks ticks;
  std::uint32_t last = ticks.read_ticks();
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t now = ticks.read_ticks();
    // A step backwards would wrap to a huge unsigned difference, in the upper half of the range.
    // Comparing now with last directly would fail when the counter goes round.
    EXPECT_LT(now - last, 0x80000000u);
    last = now;
  }
}

// reads() goes on counting after the script has run out, 4 for three entries here, so a test can
// detect surplus readings by comparing it with the script's length.
TEST(ScriptedTicks, ReturnsTheScriptThenRepeatsItsLastReading) {
  camera::ScriptedTicks ticks({5, 7, 11});
  EXPECT_EQ(ticks.read_ticks(), 5u);
  EXPECT_EQ(ticks.read_ticks(), 7u);
  EXPECT_EQ(ticks.read_ticks(), 11u);
  EXPECT_EQ(ticks.read_ticks(), 11u);
  EXPECT_EQ(ticks.reads(), 4u);
}

TEST(SimulatedPort, HoldsTheLastByteWritten) {
  camera::SimulatedPort port;
  port.write(0x00);
  EXPECT_EQ(port.data_register(), 0x00);
  port.write(0xFF);
  EXPECT_EQ(port.data_register(), 0xFF);
  port.write(0x5A);
  EXPECT_EQ(port.data_register(), 0x5A);
}

// Repeated values are kept, so the size of written() is the number of writes.
TEST(RecordingPort, KeepsEveryByteInOrder) {
  camera::RecordingPort port;
  port.write(1);
  port.write(2);
  port.write(1);
  EXPECT_EQ(port.written(), (std::vector<std::uint8_t>{1, 2, 1}));
}

struct OpenErrnoCase {
  int error;
  camera::PortOpenResult result;
};

TEST(PortOpenResult, ReadsWhyTheDeviceDidNotOpen) {
  using R = camera::PortOpenResult;
  const OpenErrnoCase cases[] = {
      {ENOENT, R::kNoDevice},     {ENODEV, R::kNoDevice},    {ENXIO, R::kNoDevice},
      {EACCES, R::kNoPermission}, {EPERM, R::kNoPermission}, {EBUSY, R::kBusy},
      {EISDIR, R::kOpenFailed},   {EROFS, R::kOpenFailed},   {ELOOP, R::kOpenFailed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(camera::open_result_from_errno(c.error), c.result) << std::strerror(c.error);
  }
}

struct DescriptionCase {
  camera::PortOpenResult result;
  const char* text;
};

TEST(PortDescription, SaysWhichPortAndWhyItIsSimulated) {
  using R = camera::PortOpenResult;
  const DescriptionCase cases[] = {
      {R::kClaimed, "printer port /dev/parport0"},
      {R::kNoDevice, "printer port simulated: no device /dev/parport0"},
      {R::kNoPermission, "printer port simulated: no permission for /dev/parport0"},
      {R::kBusy, "printer port simulated: /dev/parport0 in use elsewhere"},
      {R::kClaimRefused, "printer port simulated: claim refused on /dev/parport0"},
      {R::kOpenFailed, "printer port simulated: cannot open /dev/parport0"},
  };
  // The notice's first line puts 24 characters before the text
  // ("KALDRONE version 0.90,  ") and must fit 79 columns.
  for (const auto& c : cases) {
    const std::string text = camera::port_description(c.result, camera::kPrinterPortDevice);
    EXPECT_EQ(text, c.text);
    // The permission text is the tightest: 55 characters after the 24 make exactly 79, so a longer
    // wording or device path would not fit.
    EXPECT_LE(24 + text.size(), 79u) << text;
  }
}

// The missing path gives the no-device reason, and the description names the path passed in, not
// the default device.
TEST(PrinterPort, FallsBackToTheSimulatedRegisterWithoutADevice) {
  const camera::PrinterPort port = camera::PrinterPort::open("/nonexistent/parport0");
  EXPECT_TRUE(port.is_simulated());
  EXPECT_EQ(port.description(), "printer port simulated: no device /nonexistent/parport0");
}

TEST(PrinterPort, FallsBackWhenTheDeviceCannotBeClaimedOrOpened) {
  // A plain file opens but is no parallel port: PPCLAIM fails on it. A
  // folder does not open for writing at all.
  const test_support::ScratchFolder scratch("not_a_port");
  const std::filesystem::path folder = scratch.path();
  const std::filesystem::path file = folder / "parport0";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);

  // The file is closed and still exists here, so opening succeeds and the claim is the step that
  // fails. scratch has to outlive both open calls.
  const camera::PrinterPort plain = camera::PrinterPort::open(file.c_str());
  EXPECT_TRUE(plain.is_simulated());
  EXPECT_EQ(plain.description(), "printer port simulated: claim refused on " + file.string());
  const camera::PrinterPort dir = camera::PrinterPort::open(folder.c_str());
  EXPECT_TRUE(dir.is_simulated());
  EXPECT_EQ(dir.description(), "printer port simulated: cannot open " + folder.string());
}

}  // namespace
