// Pages drawn ahead while the viewer waits: a page shown from one is what a
// drawing from the file shows (screen, drawn samples, file position), a file
// changed since is drawn from the file, and a key stops the drawing ahead.
// Then the colours kept two to a byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_pager.h"
#include "viewer/grey_map.h"
#include "viewer/image_file.h"
#include "viewer/packed_colours.h"
#include "viewer/pager.h"
#include "viewer_test_support.h"

namespace {

using viewer_test::TempDir;

constexpr int kWidth = 1000;  // the window at x 639 then holds 361 samples, an odd count
constexpr int kRows = 1000;   // the last page, from row 918, has 82 rows
constexpr int kHeader = 6;

int old_sample(int i, int j) {
  return viewer_test::hashed_sample(i, j);
}
int new_sample(int i, int j) {
  return viewer_test::hashed_sample(i + 1, j);
}

// The image file: kRows - 1 whole rows, then 300 samples of the last.
void write_file(const std::string& path, int (*sample)(int, int)) {
  viewer_test::write_image(path, kWidth, kRows - 1, sample, true, kHeader, 300);
}

// A pager on its own in-memory screen over a file opened for it.
struct Viewer {
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen{console, window};
  std::unique_ptr<viewer::ImageFile> file;
  std::optional<file_pager::FilePager> paged;

  // `key_after_polls`: a page down arriving after so many key-pending polls
  // in all; by default none comes.
  Viewer(const std::string& path, int x, int y, long key_after_polls = -1) {
    if (key_after_polls >= 0) {
      window.keys().key('x', key_after_polls);
    } else {
      window.keys().stop(1L << 40);
    }
    int driver = 0;
    int mode = 0;
    screen.initgraph(&driver, &mode, "");
    viewer::OpenedImage opened =
        viewer::open_image(path.c_str(), viewer::RowReads::kAuto, [] { return true; });
    file = std::move(opened.file);
    viewer::Settings settings;
    settings.mode = viewer::ByteOrder::kMotorola;
    settings.width = kWidth;
    settings.height = kRows;
    settings.header_bytes = kHeader;
    settings.x = x;
    settings.y = y;
    paged.emplace(
        file_pager::make_pager(screen, *file, settings, viewer::ramp_setup(0, 12, 15), 639, 479));
  }
  viewer::Pager& p() { return paged->pager; }
  std::vector<std::uint8_t> pixels() const {
    const auto& all = screen.screen().pixels;
    return std::vector<std::uint8_t>(all.begin(), all.end());
  }
  // The key-pending polls `step` makes: one per row for a drawing from the
  // file, none or one for a page shown from one drawn ahead.
  template <typename Step>
  long polls_of(Step&& step) {
    const long before = window.keys().polls();
    step();
    return window.keys().polls() - before;
  }
};

// Waits until the file's stamp is settled, as a file is some time after its
// last change; false when that never came.
bool wait_until_settled(viewer::Pager& p) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!p.source.stamp()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(PagesAhead, APageShownFromOneDrawnAheadIsWhatTheFileShows) {
  TempDir dir;
  const std::string path = dir.file("pages.raw");
  write_file(path, old_sample);
  struct Case {
    int x;
    int y;
    char key;
  };
  for (const Case c : {Case{0, 0, 'x'}, Case{0, 459, 'x'}, Case{0, 459, 'z'}, Case{639, 459, 'x'},
                       Case{639, 918, 'z'}}) {
    SCOPED_TRACE("from " + std::to_string(c.x) + "," + std::to_string(c.y) + " key " + c.key);
    Viewer ahead(path, c.x, c.y);
    ASSERT_TRUE(wait_until_settled(ahead.p()));
    viewer::draw_window(ahead.p());
    const long shown_position = ahead.p().source.position();
    viewer::draw_ahead(ahead.p());
    EXPECT_EQ(ahead.p().source.position(), shown_position);  // the exit report's stays
    // Both neighbours that exist are kept, and kept pages are not drawn again.
    const std::optional<viewer::SourceStamp> stamp = ahead.p().source.stamp();
    ASSERT_TRUE(stamp);
    for (const int y : {c.y - 459, c.y + 459}) {
      if (y >= 0 && y < kRows) {
        EXPECT_NE(ahead.p().ahead.find(viewer::WindowAt{c.x, y}, *stamp), nullptr) << y;
      }
    }
    EXPECT_EQ(ahead.polls_of([&] { viewer::draw_ahead(ahead.p()); }), 0);

    viewer::apply_page_key(ahead.p(), c.key);
    EXPECT_LE(ahead.polls_of([&] { viewer::draw_window(ahead.p()); }), 1);

    const int y = ahead.p().settings.y;
    Viewer file(path, c.x, y);
    viewer::draw_window(file.p());
    ASSERT_EQ(ahead.pixels(), file.pixels());
    EXPECT_EQ(ahead.p().source.position(), file.p().source.position());
    EXPECT_EQ(ahead.p().drawn.rows, file.p().drawn.rows);
    for (int j = y; j < y + 460; ++j) {
      for (const int i : {c.x, c.x + 299, c.x + 300, c.x + 360, c.x + 361, c.x + 638}) {
        ASSERT_EQ(viewer::drawn_sample(ahead.p(), i, j), viewer::drawn_sample(file.p(), i, j))
            << i << "," << j;
      }
    }
  }
}

TEST(PagesAhead, AFileChangedSinceIsDrawnFromTheFile) {
  TempDir dir;
  const std::string path = dir.file("pages.raw");
  write_file(path, old_sample);
  Viewer viewer(path, 0, 0);
  ASSERT_TRUE(wait_until_settled(viewer.p()));
  viewer::draw_window(viewer.p());
  viewer::draw_ahead(viewer.p());
  write_file(path, new_sample);                 // the same size, other samples
  ASSERT_TRUE(wait_until_settled(viewer.p()));  // and its new stamp settled

  viewer::apply_page_key(viewer.p(), 'x');
  viewer::draw_window(viewer.p());
  Viewer fresh(path, 0, 459);
  viewer::draw_window(fresh.p());
  EXPECT_EQ(viewer.pixels(), fresh.pixels());
  EXPECT_EQ(viewer::drawn_sample(viewer.p(), 5, 500), new_sample(5, 500));
}

TEST(PagesAhead, AKeyStopsTheDrawingAheadAndItsPageIsNotShown) {
  TempDir dir;
  const std::string path = dir.file("pages.raw");
  write_file(path, old_sample);
  // The drawing polls once a row (459); then the drawing ahead, before its
  // first page or at its row 100.
  for (const long ahead_polls : {0L, 100L}) {
    SCOPED_TRACE("key after " + std::to_string(ahead_polls) + " polls ahead");
    Viewer viewer(path, 0, 0, 459 + ahead_polls);
    ASSERT_TRUE(wait_until_settled(viewer.p()));
    viewer::draw_window(viewer.p());
    ASSERT_TRUE(viewer.window.keys().pending().empty());
    const long shown_position = viewer.p().source.position();
    viewer::draw_ahead(viewer.p());
    EXPECT_FALSE(viewer.window.keys().pending().empty());
    EXPECT_EQ(viewer.p().source.position(), shown_position);
    EXPECT_EQ(viewer.p().ahead.find(viewer::WindowAt{0, 459}, *viewer.p().source.stamp()), nullptr);
  }
}

TEST(PagesAhead, NothingIsDrawnAheadOfAStream) {
  TempDir dir;
  const std::string path = dir.file("pages.raw");
  write_file(path, old_sample);
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen(console, window);
  viewer::OpenedImage opened =
      viewer::open_image(path.c_str(), viewer::RowReads::kWholeRows, [] { return true; });
  ASSERT_EQ(opened.outcome, viewer::OpenedImage::Outcome::kOpen);
  viewer::Settings settings;
  settings.width = kWidth;
  settings.height = kRows;
  const file_pager::FilePager paged = file_pager::make_pager(
      screen, *opened.file, settings, viewer::ramp_setup(0, 12, 15), 639, 479);
  EXPECT_FALSE(paged.pager.source.stamp());
}

TEST(PackedColours, UnpackGivesBackWhatWasPackedAndWritesNothingPast) {
  std::mt19937 random(7);
  for (const int count : {0, 1, 2, 31, 32, 33, 63, 64, 65, 361, 638, 639, 640}) {
    SCOPED_TRACE(count);
    std::vector<std::uint8_t> colours(static_cast<std::size_t>(count) + 64);
    for (std::uint8_t& c : colours) {
      c = static_cast<std::uint8_t>(random() & 15);
    }
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(viewer::packed_bytes(count)) + 32,
                                     0xEE);
    viewer::pack_colours(colours.data(), count, packed.data());
    for (std::size_t k = static_cast<std::size_t>(viewer::packed_bytes(count)); k < packed.size();
         ++k) {
      ASSERT_EQ(packed[k], 0xEE) << k;
    }
    std::vector<std::uint8_t> back(colours.size(), 0xAA);
    viewer::unpack_colours(packed.data(), count, back.data());
    for (std::size_t k = 0; k < back.size(); ++k) {
      ASSERT_EQ(back[k], k < static_cast<std::size_t>(count) ? colours[k] : 0xAA) << k;
    }
  }
}

}  // namespace
