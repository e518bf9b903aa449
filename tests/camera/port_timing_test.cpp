/*
 * Checks the timing arithmetic on its own, then whole bursts of port writes with the hardware
 * replaced. A scripted tick source hands out its readings in order and a recording port keeps the
 * bytes written, so elapsed ticks and expected time are fixed in advance. The last test swaps the
 * recording port for the program's own port type, opened on a path that does not exist.
 */
#include "camera/port_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "camera/platform/recording_port.h"
#include "camera/platform/scripted_ticks.h"

namespace {

std::string printed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

struct LoopTimeCase {
  std::uint32_t ticks;
  std::uint16_t loops;
  const char* printed;
};

// 65535 is the largest 16-bit count, so a loop that compares a 16-bit counter with "not above
// count" would never end there.
TEST(BusyWait, DoesExactlyTheCountOfIterationsAndNoneForZero) {
  for (const unsigned count : {0u, 1u, 2u, 50u, 65534u, 65535u}) {
    EXPECT_EQ(camera::busy_wait(static_cast<std::uint16_t>(count)), count);
  }
}

// A loop is 100 writes and a second 18.2 ticks, so 1000000 / 100 leaves the factor 10000: 3 /
// (1000 * 18.2) * 10000 = 1.648352. The 45500 row needs an unsigned loop count, as a signed 16-bit
// one would turn negative.
TEST(LoopTimeUs, IsTicksOverLoopsTimesEighteenPointTwoTimesTenThousand) {
  const LoopTimeCase cases[] = {
      {0, 1000, "0.000000"},      // the tick counter never moved
      {1, 1000, "0.549451"},      // a short burst that straddled one tick boundary
      {3, 1000, "1.648352"},      // 100 000 writes over 3 ticks
      {182, 1000, "100.000000"},  // 10 s over 100 000 writes
      {91, 1, "50000.000000"},    // 5 s over 100 writes
      {2, 45500, "0.024152"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printed(camera::loop_time_us(c.ticks, c.loops)), c.printed)
        << c.ticks << " ticks, " << c.loops << " loops";
  }
}

// 18.2 is a double widened to long double; 18.2L is another constant and could change the last bit
// compared here.
TEST(LoopTimeUs, KeepsExtendedPrecisionUntilTheResult) {
  // 1 / (1000 * 18.2) * 10000 rounded once from extended precision.
  const long double exact = 1.0L / (1000.0L * 18.2) * 10000.0L;
  EXPECT_EQ(camera::loop_time_us(1, 1000), static_cast<double>(exact));
}

TEST(LoopTimeUs, ZeroLoopsGiveZero) {
  EXPECT_EQ(camera::loop_time_us(7, 0), 0.0);
}

TEST(PortLoopTime, WritesZeroAndFFAlternatelyOneHundredPerLoop) {
  camera::RecordingPort port;
  camera::ScriptedTicks ticks({40, 43});
  const double us = camera::port_loop_time(port, ticks, 3, 1000);
  EXPECT_EQ(printed(us), "1.648352");
  EXPECT_EQ(ticks.reads(), 2u);
  ASSERT_EQ(port.written().size(), 100000u);
  for (std::size_t i = 0; i < port.written().size(); ++i) {
    ASSERT_EQ(port.written()[i], i % 2 == 0 ? 0x00 : 0xFF) << "write " << i;
  }
}

TEST(PortLoopTime, OneLoopIsOneHundredWrites) {
  camera::RecordingPort port;
  camera::ScriptedTicks ticks({0, 0});
  EXPECT_EQ(camera::port_loop_time(port, ticks, 0, 1), 0.0);
  EXPECT_EQ(port.written().size(), 100u);
  EXPECT_EQ(port.written().front(), 0x00);
  EXPECT_EQ(port.written().back(), 0xFF);
}

TEST(PortLoopTime, TakesTheTickDifferenceAsUnsignedAcrossAWrap) {
  camera::RecordingPort port;
  camera::ScriptedTicks ticks({0xFFFFFFFEu, 1u});  // three ticks across the wrap
  EXPECT_EQ(printed(camera::port_loop_time(port, ticks, 0, 1000)), "1.648352");
}

// Five ticks pass, so the zero result comes from the loop count and not from an idle clock.
TEST(PortLoopTime, ZeroLoopsWriteNothingAndGiveZero) {
  camera::RecordingPort port;
  camera::ScriptedTicks ticks({0, 5});
  EXPECT_EQ(camera::port_loop_time(port, ticks, 10, 0), 0.0);
  EXPECT_TRUE(port.written().empty());
}

TEST(PortLoopTime, DrivesTheProgramsPortThroughItsDriver) {
  camera::PrinterPort port = camera::PrinterPort::open("/nonexistent/parport0");
  camera::ScriptedTicks ticks({10, 11});
  camera::PortBurstTimer<camera::PrinterPort> timer(port, ticks);
  EXPECT_EQ(printed(timer.port_loop_time(0, 1000)), "0.549451");
  // The last of the 100 000 writes was 0xFF.
  port.visit([](auto& driver) {
    // The choice has to be made at compile time, because data_register() need not exist in the
    // other drivers this generic lambda accepts.
    if constexpr (std::is_same_v<std::decay_t<decltype(driver)>, camera::SimulatedPort>) {
      EXPECT_EQ(driver.data_register(), 0xFF);
    } else {
      ADD_FAILURE() << "expected the simulated register";
    }
  });
}

}  // namespace
