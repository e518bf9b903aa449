#include "viewer/display/platform/present_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace display {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Drives the policy the way the window does, on a clock the test moves:
// each step is a key test at a time after the start (in ms), a drawing
// start, or a wait for a key. Records at which key tests a frame was shown.
struct Step {
  enum Kind { kStart, kKeyTest, kWait } kind;
  int at_ms;
};

std::vector<int> shown_at(const std::vector<Step>& steps) {
  PresentPolicy policy(microseconds(16000));
  const PresentPolicy::Clock::time_point zero{};
  std::vector<int> shown;
  for (const Step& step : steps) {
    const auto now = zero + milliseconds(step.at_ms);
    switch (step.kind) {
      case Step::kStart:
        policy.drawing_started(now);
        break;
      case Step::kKeyTest:
        if (policy.due_while_drawing(now)) {
          policy.shown_while_drawing(now);
          shown.push_back(step.at_ms);
        }
        break;
      case Step::kWait:
        policy.shown_for_waiting();
        break;
    }
  }
  return shown;
}

TEST(PresentPolicy, WhenFramesAreShownDuringADrawing) {
  using S = Step;
  struct Case {
    std::string what;
    std::vector<Step> steps;
    std::vector<int> shown;
  };
  const Case cases[] = {
      // The key came long after the last frame: the clock counts from the
      // drawing's start, not from that frame, so the cleared window is not shown.
      {"quick drawing long after the last frame",
       {{S::kWait, 0},
        {S::kStart, 5000},
        {S::kKeyTest, 5000},
        {S::kKeyTest, 5010},
        {S::kKeyTest, 5015},
        {S::kWait, 5015}},
       {}},
      {"drawing of exactly one interval",
       {{S::kStart, 0}, {S::kKeyTest, 1}, {S::kKeyTest, 15}, {S::kKeyTest, 16}, {S::kWait, 16}},
       {16}},
      // A slow drawing (a FIFO): one frame per interval from the start.
      {"slow drawing",
       {{S::kStart, 100},
        {S::kKeyTest, 110},
        {S::kKeyTest, 120},
        {S::kKeyTest, 130},
        {S::kKeyTest, 140},
        {S::kKeyTest, 150},
        {S::kWait, 155}},
       {120, 140}},
      // A row that took long counts once; the next frame is an interval later.
      {"one long stall",
       {{S::kStart, 0}, {S::kKeyTest, 50}, {S::kKeyTest, 51}, {S::kKeyTest, 66}, {S::kWait, 70}},
       {50, 66}},
      // Type-ahead: drawings that end without a wait are never shown alone,
      // but the frames keep coming every interval.
      {"keys queued between drawings",
       {{S::kStart, 0},
        {S::kKeyTest, 5},
        {S::kKeyTest, 10},
        {S::kStart, 12},
        {S::kKeyTest, 14},
        {S::kKeyTest, 17},
        {S::kStart, 20},
        {S::kKeyTest, 30},
        {S::kKeyTest, 33},
        {S::kWait, 34}},
       {17, 33}},
      // After a wait the next drawing counts afresh.
      {"two drawings with a wait between",
       {{S::kStart, 0},
        {S::kKeyTest, 10},
        {S::kWait, 10},
        {S::kStart, 20},
        {S::kKeyTest, 30},
        {S::kKeyTest, 36},
        {S::kWait, 37}},
       {36}},
      {"key tests while waiting show nothing",
       {{S::kWait, 0}, {S::kKeyTest, 100}, {S::kKeyTest, 200}},
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown_at(c.steps), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace display
