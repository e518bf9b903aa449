// A source whose rows are still being made on another thread: the window
// is woken, the rows that changed are drawn over what it shows (never
// cleared in between), the status row says how far the making has got, and
// a window that is not woken runs no wake task.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "viewer/display/display.h"
#include "viewer/display/memory_driver.h"
#include "viewer/grey_map.h"
#include "viewer/image_source.h"
#include "viewer/morvik.h"
#include "viewer/pager.h"
#include "viewer/window_title.h"
#include "viewer_test_support.h"

namespace {

constexpr int kWidth = 700;
constexpr int kRows = 600;
// With min 0 and exp 12, sample s shows in grey s / 256.
constexpr int kFirstSample = 5 * 256;   // grey 5
constexpr int kExactSample = 11 * 256;  // grey 11

// Rows of one sample each, kFirstSample until the first drawing has read
// the window's rows; then a thread of its own makes them kExactSample, ends
// the making and says so. While the second drawing reads a row, the screen
// row it goes to is looked at first.
class MakingSource final : public viewer::ImageSource {
 public:
  MakingSource(display::Display& screen, int percent) : screen_(screen), percent_(percent) {}
  ~MakingSource() override {
    if (maker_.joinable()) {
      maker_.join();
    }
  }
  void start_at(int y) override {
    row_ = y;
    ++drawing_;
  }
  bool rereadable() const override { return true; }
  std::optional<std::array<std::uint8_t, 2>> sample_bytes(int, int) const override {
    return bytes(sample());
  }
  long position() const override { return 2L * kWidth * row_; }
  std::optional<int> percent_made() const override {
    return exact_.load() && done_.load() ? std::nullopt : std::optional<int>(percent_);
  }
  void on_change(std::function<void()> changed) override {
    const std::lock_guard<std::mutex> held(lock_);
    changed_ = std::move(changed);
  }
  std::string describe(int, int, int) const override { return ""; }

  // Colours of screen rows (below the status row) seen just before a
  // second drawing put its row there.
  std::vector<int> seen_before_redraw;

 protected:
  int next_row_through(int first, int count, RowUse use, void* context) override {
    if (row_ >= kRows) {
      return 0;
    }
    const int screen_row = 20 + row_;
    if (drawing_ == 2 && screen_row < 479) {
      seen_before_redraw.push_back(screen_.getpixel(first, screen_row));
    }
    ++row_;
    std::vector<std::uint8_t> row;
    for (int i = 0; i < kWidth; ++i) {
      const auto b = bytes(sample());
      row.insert(row.end(), b.begin(), b.end());
    }
    if (count > 0) {
      use(context, Row{&row[2 * static_cast<std::size_t>(first)], kWidth});
    }
    // The rows change once the first drawing has read the window's last.
    if (drawing_ == 1 && row_ == 459 && !maker_.joinable()) {
      start_maker();
    }
    return kWidth;
  }

 private:
  int sample() const { return exact_.load() ? kExactSample : kFirstSample; }
  static std::array<std::uint8_t, 2> bytes(int s) {
    return {static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s & 0xFF)};
  }
  void start_maker() {
    maker_ = std::thread([this] {
      exact_ = true;
      done_ = true;
      const std::lock_guard<std::mutex> held(lock_);
      if (changed_) {
        changed_();
      }
    });
  }
  display::Display& screen_;
  int percent_;
  int row_ = 0;
  int drawing_ = 0;
  std::atomic<bool> exact_{false};
  std::atomic<bool> done_{false};
  std::mutex lock_;
  std::function<void()> changed_;
  std::thread maker_;
};

struct MemoryScreen {
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen{console, window};
};

viewer::Settings settings_for() {
  viewer::Settings s;
  s.mode = viewer::ByteOrder::kMotorola;
  s.width = kWidth;
  s.height = kRows;
  s.min = 0;
  s.exp = 12;
  return s;
}

TEST(RowsInMaking, TheWindowIsWokenAndDrawnOverInPlace) {
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen{console, window};
  window.keep_frames(true);
  window.keys().key('-');
  viewer::Ramp ramp;
  ASSERT_FALSE(viewer::start_screen(screen, settings_for(), &ramp));
  MakingSource source(screen, 37);
  viewer::Pager pager = viewer::make_pager(screen, source, settings_for(), ramp, 639, 479);
  viewer::paging_loop(pager, ' ', viewer::window_title);

  EXPECT_EQ(window.wake_tasks_run(), 1);
  ASSERT_EQ(window.frames().size(), 1U);
  const std::vector<std::uint8_t>& shown = window.frames()[0];
  // Every image pixel the exact grey when '-' came, the status row whole.
  const std::string difference =
      viewer_test::check_window(shown.data(), 0, 0, kWidth, kRows, [](int, int) { return 11; });
  EXPECT_EQ(difference, "");
  EXPECT_EQ(viewer_test::text_row(shown.data(), 1).substr(0, 20), "Top line=0000       ");
  // The second drawing found the first picture under each of its rows,
  // never a cleared one.
  ASSERT_EQ(source.seen_before_redraw.size(), 459U);
  for (std::size_t r = 0; r < source.seen_before_redraw.size(); ++r) {
    EXPECT_EQ(source.seen_before_redraw[r], 5) << "screen row " << 20 + r;
  }
}

// The host is told once that the making has ended, while the viewer waits,
// the source no longer making rows by then.
TEST(RowsInMaking, TheHostIsToldOnceTheMakingHasEnded) {
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen{console, window};
  window.keys().key('-');
  viewer::Ramp ramp;
  ASSERT_FALSE(viewer::start_screen(screen, settings_for(), &ramp));
  MakingSource source(screen, 37);
  viewer::Pager pager = viewer::make_pager(screen, source, settings_for(), ramp, 639, 479);
  int told = 0;
  bool still_making = false;
  viewer::HostKeys host;
  host.making_ended = [&] {
    ++told;
    still_making = still_making || source.percent_made().has_value();
  };
  viewer::paging_loop(pager, ' ', viewer::window_title, host);
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(still_making);
}

TEST(RowsInMaking, TheStatusRowSaysHowFar) {
  struct Case {
    int percent;
    const char* left;
  };
  const Case cases[] = {{0, "Top line=0000  reading 0 %  "},
                        {37, "Top line=0000  reading 37 % "},
                        {99, "Top line=0000  reading 99 % "}};
  for (const Case& c : cases) {
    MemoryScreen m;
    display::Display& screen = m.screen;
    int driver = 0;
    int mode = 0;
    screen.initgraph(&driver, &mode, "");
    MakingSource source(screen, c.percent);
    viewer::Pager pager =
        viewer::make_pager(screen, source, settings_for(), viewer::ramp_setup(0, 12, 15), 639, 479);
    viewer::draw_window(pager);
    EXPECT_EQ(viewer_test::text_row(screen.screen(), 1),
              std::string(c.left) + std::string(80 - 24 - std::string(c.left).size(), ' ') +
                  "Morvik  + cursor  - quit")
        << c.percent;
  }
}

TEST(MemoryWindowWakes, AWakeFromAnotherThreadRunsTheTaskOnce) {
  display::MemoryWindow window;
  window.settle_work_first(false);
  window.keys().keys("ab");
  int runs = 0;
  window.set_wake_task([&runs] {
    ++runs;
    return false;
  });
  std::thread waker([&window] {
    window.wake();
    window.wake();  // taken together with the first
  });
  waker.join();
  EXPECT_EQ(window.read_key(), 'a');
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(window.read_key(), 'b');  // no wake since
  EXPECT_EQ(runs, 1);
}

TEST(MemoryWindowWakes, SettlingWaitsUntilTheTaskSaysNoMore) {
  display::MemoryWindow window;
  window.keys().key('k');
  std::atomic<int> left{3};
  std::thread waker;
  window.set_wake_task([&] {
    // Each run asks for one more wake, from another thread, until none is left.
    if (waker.joinable()) {
      waker.join();
    }
    if (--left > 0) {
      waker = std::thread([&window] { window.wake(); });
      return true;
    }
    return false;
  });
  window.wake();
  EXPECT_EQ(window.read_key(), 'k');
  EXPECT_EQ(window.wake_tasks_run(), 3);
  EXPECT_EQ(left.load(), 0);
}

}  // namespace
