// A watched folder's frames in one window, in memory: the fake watch fed
// the events a camera's writes would give, FITS files written here, the
// frames window and its pager on the memory drivers; and morvik-fits
// --watch run in this process on folders set up before it starts.
#include "fits/watched_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fits/platform/fake_folder_watch.h"
#include "fits/readout_star.h"
#include "fits/watch_news.h"
#include "memory_run.h"
#include "program_runner.h"
#include "solved_frames.h"
#include "tests/support/fits_writer.h"
#include "viewer/display/memory_driver.h"
#include "viewer/morvik.h"
#include "viewer/pager.h"
#include "viewer/window_title.h"

namespace {

using fits::FakeFolderWatch;
using fits::WatchChange;
using fits::WatchEvent;
using fits_test::Outcome;
using fits_test::Scratch;

// A 20 x 10 frame of stored values base + x + 20 y (x, y from 0): the
// window's top-left sample, FITS pixel (1, 10), is base + 180.
void write_frame(const std::string& path, double base) {
  fits_test::ImageSpec spec;
  spec.width = 20;
  spec.height = 10;
  spec.stored = [base](long x, long y) { return base + static_cast<double>(x + 20 * y); };
  fits_test::write_fits(path, spec);
}

// A folder watched through the fake, its frames in a window once the first
// one shows.
struct Watched {
  Scratch scratch;
  std::string dir = scratch.file("night");
  FakeFolderWatch watch;
  std::vector<std::string> notices;
  std::vector<std::string> refusals;  // frames a step could not make
  fits::SayNotice say = [this](const fits::Notice& n) { notices.push_back(n.what + ": " + n.why); };
  std::optional<fits::WatchedRun> run;
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen{console, window};
  std::unique_ptr<fits::FramesWindow> frames;
  std::optional<viewer::Pager> pager;

  // The folder holding `names` (frame i of base 1000 * (i + 1)), watched.
  explicit Watched(const std::vector<std::string>& names) {
    std::filesystem::create_directory(dir);
    std::vector<fits::FolderEntry> listing;
    for (std::size_t i = 0; i < names.size(); ++i) {
      write_frame(path(names[i]), 1000.0 * static_cast<double>(i + 1));
      listing.push_back({names[i], false});
    }
    watch.set_listing(listing);
    common::Result<fits::WatchedFrames> started = fits::start_watched(watch, dir);
    EXPECT_TRUE(started);
    run.emplace(watch, std::move(*started), fits::Options{});
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // The first frame, when there is one: the window opened on it.
  bool first() {
    std::unique_ptr<fits::Frame> made = fits::take_first_frame(*run, say);
    if (!made) {
      return false;
    }
    frames = std::make_unique<fits::FramesWindow>(
        run->list, run->look, std::move(made),
        [this](const fits::FrameEntry& e, const common::Error&) { refusals.push_back(e.file); });
    const viewer::Settings settings = frames->settings();
    viewer::Ramp ramp;
    EXPECT_FALSE(viewer::start_screen(screen, settings, &ramp));
    pager.emplace(viewer::make_pager(screen, frames->source(), settings, ramp, 639, 479));
    viewer::draw_window(*pager);
    return true;
  }
  // A file closed after writing, as the watch says it.
  bool closed(const std::string& name) {
    watch.push(WatchEvent{WatchChange::kWritten, name, false, fits::FolderEnd::kRemoved});
    const bool changed = fits::take_window_news(*run, *frames, *pager, say);
    viewer::draw_window(*pager);
    return changed;
  }
  // The events the watch has now, taken as the window's wake-up takes them.
  bool news(const std::vector<WatchEvent>& events) {
    watch.push(events);
    const bool changed = fits::take_window_news(*run, *frames, *pager, say);
    viewer::draw_window(*pager);
    return changed;
  }
  void key(int typed) {
    EXPECT_TRUE(frames->key(*pager, typed));
    fits::list_stepped(*run);
    viewer::draw_window(*pager);
  }
  std::string title() const { return pager->settings.file; }
  // The window's top-left sample as drawn.
  std::optional<int> corner() const { return viewer::drawn_sample(*pager, 0, 0); }
};

TEST(WatchedWindow, NewFrameWhileTheNewestIsShownReplacesIt) {
  Watched w({"a.fits"});
  ASSERT_TRUE(w.first());
  EXPECT_EQ(w.title(), w.path("a.fits"));
  EXPECT_EQ(w.corner(), 1180);
  write_frame(w.path("b.fits"), 5000);
  EXPECT_TRUE(w.closed("b.fits"));
  EXPECT_EQ(w.title(), w.path("b.fits") + " [2/2]");
  EXPECT_EQ(w.corner(), 5180);
  EXPECT_TRUE(w.notices.empty());
}

// At the start the last frame in name order is shown; after p new frames
// only count up; n back onto the newest follows again.
TEST(WatchedWindow, AfterAStepBackTheViewStaysAndTheCountGrows) {
  Watched w({"a.fits", "b.fits"});
  ASSERT_TRUE(w.first());
  EXPECT_EQ(w.title(), w.path("b.fits") + " [2/2]");
  w.key('p');
  EXPECT_EQ(w.title(), w.path("a.fits") + " [1/2]");
  write_frame(w.path("c.fits"), 7000);
  EXPECT_TRUE(w.closed("c.fits"));
  EXPECT_EQ(w.title(), w.path("a.fits") + " [1/3]");
  EXPECT_EQ(w.corner(), 1180);
  w.key('n');
  w.key('n');
  EXPECT_EQ(w.title(), w.path("c.fits") + " [3/3]");
  EXPECT_EQ(w.corner(), 7180);
  write_frame(w.path("d.fits"), 9000);
  EXPECT_TRUE(w.closed("d.fits"));
  EXPECT_EQ(w.title(), w.path("d.fits") + " [4/4]");
  EXPECT_EQ(w.corner(), 9180);
}

// A frame that cannot be read is said once and left out; the window keeps
// the last good frame, and the frame read again at its next close shows.
TEST(WatchedWindow, SkippedFrameKeepsTheLastGoodOne) {
  Watched w({"a.fits"});
  ASSERT_TRUE(w.first());
  std::ofstream(w.path("bad.fits")) << "not a FITS file at all\n";
  EXPECT_FALSE(w.closed("bad.fits"));
  ASSERT_EQ(w.notices.size(), 1U);
  EXPECT_EQ(w.notices[0].rfind(w.path("bad.fits") + ": skipped: ", 0), 0U) << w.notices[0];
  EXPECT_EQ(w.title(), w.path("a.fits"));
  EXPECT_EQ(w.corner(), 1180);
  write_frame(w.path("bad.fits"), 3000);
  EXPECT_TRUE(w.closed("bad.fits"));
  EXPECT_EQ(w.title(), w.path("bad.fits") + " [2/2]");
  EXPECT_EQ(w.corner(), 3180);
  EXPECT_EQ(w.notices.size(), 1U);
}

// The frame shown written again in place shows its new pixels where it
// stands.
TEST(WatchedWindow, FrameShownWrittenAgainIsShownAnew) {
  Watched w({"a.fits", "b.fits"});
  ASSERT_TRUE(w.first());
  write_frame(w.path("b.fits"), 4000);
  EXPECT_TRUE(w.closed("b.fits"));
  EXPECT_EQ(w.title(), w.path("b.fits") + " [2/2]");
  EXPECT_EQ(w.corner(), 4180);
}

TEST(WatchedWindow, EmptyFolderThenAFirstFrame) {
  Watched w({});
  EXPECT_FALSE(w.first());
  write_frame(w.path("first.fits"), 2000);
  w.watch.push(WatchEvent{WatchChange::kMovedIn, "first.fits", false, fits::FolderEnd::kRemoved});
  ASSERT_TRUE(w.first());
  EXPECT_EQ(w.title(), w.path("first.fits"));
  EXPECT_EQ(w.corner(), 2180);
}

WatchEvent went(const std::string& name) {
  return WatchEvent{WatchChange::kGone, name, false, fits::FolderEnd::kRemoved};
}

// Files deleted from the folder: steps pass their frames, unsaid.
TEST(WatchedWindow, StepsPassFramesWhoseFilesHaveGone) {
  Watched w({"a.fits", "b.fits", "c.fits", "d.fits"});
  ASSERT_TRUE(w.first());
  EXPECT_EQ(w.title(), w.path("d.fits") + " [4/4]");
  std::filesystem::remove(w.path("b.fits"));
  std::filesystem::remove(w.path("c.fits"));
  w.news({went("b.fits"), went("c.fits")});
  w.key('p');
  EXPECT_EQ(w.title(), w.path("a.fits") + " [1/4]");
  EXPECT_EQ(w.corner(), 1180);
  w.key('n');
  EXPECT_EQ(w.title(), w.path("d.fits") + " [4/4]");
  EXPECT_EQ(w.corner(), 4180);
  EXPECT_TRUE(w.refusals.empty());
  EXPECT_TRUE(w.notices.empty());
}

// The folder removed, moved away or unmounted: one line; the frame shown
// stays, and no step goes to a frame of the folder any more, not even to
// one held (the frame shown before) nor to one whose file is still on the
// disk under the unmounted folder.
TEST(WatchedWindow, TheFolderGoneKeepsTheFrameShownAndStepsPassItsFrames) {
  struct Case {
    fits::FolderEnd end;
    bool files_deleted;
    std::string why;
  };
  const Case cases[] = {
      {fits::FolderEnd::kRemoved, true, "no longer watched: the folder was removed"},
      {fits::FolderEnd::kMoved, false, "no longer watched: the folder was moved away"},
      {fits::FolderEnd::kUnmounted, false,
       "no longer watched: the folder's file system was unmounted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Watched w({"a.fits", "b.fits", "c.fits"});
    ASSERT_TRUE(w.first());
    w.key('p');
    ASSERT_EQ(w.title(), w.path("b.fits") + " [2/3]");
    std::vector<WatchEvent> events;
    if (c.files_deleted) {
      for (const char* name : {"a.fits", "b.fits", "c.fits"}) {
        std::filesystem::remove(w.path(name));
        events.push_back(went(name));
      }
    }
    events.push_back(WatchEvent{WatchChange::kFolderGone, "", false, c.end});
    w.news(events);
    EXPECT_EQ(w.notices, std::vector<std::string>{w.dir + ": " + c.why});
    for (const char typed : std::string("pnnp")) {
      w.key(static_cast<unsigned char>(typed));
      EXPECT_EQ(w.title(), w.path("b.fits") + " [2/3]") << typed;
      EXPECT_EQ(w.corner(), 2180);
    }
    EXPECT_TRUE(w.refusals.empty());
    EXPECT_EQ(w.notices.size(), 1U);
  }
}

// The whole program on real folders: the last frame's title, an empty
// folder's plain title, a folder that is not there.
TEST(MorvikFitsWatch, TitlesAndRefusal) {
  Scratch scratch;
  const std::string full = scratch.file("full");
  const std::string empty = scratch.file("empty");
  std::filesystem::create_directory(full);
  std::filesystem::create_directory(empty);
  write_frame(full + "/a.fits", 100);
  write_frame(full + "/b.fit", 200);
  std::ofstream(full + "/notes.txt") << "seeing 2 arcsec\n";
  struct Case {
    std::string dir;
    int status;
    std::vector<std::string> titles;
    std::string err;
  };
  const Case cases[] = {
      {full, 0, {"Morvik - " + full + "/b.fit [2/2]"}, ""},
      {empty, 0, {"Morvik - " + empty}, ""},
      {scratch.file("missing"),
       1,
       {},
       "morvik-fits: " + scratch.file("missing") + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    fits_test::MemoryRun run;
    run.window.keys().key('-');
    const Outcome o = run({"--watch", c.dir});
    EXPECT_EQ(o.status, c.status) << c.dir << ": " << o.err;
    EXPECT_EQ(run.titles, c.titles) << c.dir;
    EXPECT_EQ(o.err, c.err) << c.dir;
  }
}

// The whole program on a real folder: a frame closed into it while the
// window waits is shown on the wake-up the watch brings, with no timed
// wake-up in the script (the memory window gives none of its own).
TEST(MorvikFitsWatch, AFrameClosedWhileTheWindowWaitsIsShownAtOnce) {
  Scratch scratch;
  const std::string dir = scratch.file("night");
  std::filesystem::create_directory(dir);
  write_frame(dir + "/a.fits", 100);
  fits_test::MemoryRun run;
  run.window.keep_titles_at(display::ScreenPoint{0, 0});
  run.window.keys().awaited_wake_up().key('-');
  std::thread writer([&run, &dir] {
    if (run.window.await_open()) {
      write_frame(dir + "/b.fits", 300);
    }
  });
  const Outcome o = run({"--watch", dir});
  writer.join();
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(run.window.titles().size(), 2U);
  // As the first step came, a; as the second, after the wake-up, b.
  EXPECT_NE(run.window.titles()[0].find(dir + "/a.fits"), std::string::npos)
      << run.window.titles()[0];
  EXPECT_NE(run.window.titles()[1].find(dir + "/b.fits [2/2]"), std::string::npos)
      << run.window.titles()[1];
}

// Screen row 20 is the picture's top; FITS pixel (47, 27) of a 60-row
// frame shown as it is lies at screen (46, 20 + 60 - 27).
constexpr display::ScreenPoint kNearTheStars{46, 20 + 60 - 27};

// The sky and the star a title reads with the star on: the sky at the
// star's centroid (sx, sy), then the star there.
std::string star_words(const fits_test::Tan& tan, long sx, long sy) {
  return tan.words(static_cast<double>(sx), static_cast<double>(sy)) + " - star (" +
         std::to_string(sx) + ".0, " + std::to_string(sy) + ".0) ";
}

// With the star on, the pointer held still: each new frame of the watch,
// its star a little elsewhere and its sky its own, is read at once in the
// title, and a step back reads the frame stepped to.
TEST(WatchedWindow, EachNewFrameReadsItsOwnStarAndSkyAtOnce) {
  Watched w({});
  fits_test::Tan a;
  fits_test::Tan b;
  b.crval1 = 201.365;
  b.crval2 = 43.019;
  w.run->star_on = true;
  fits_test::write_star_frame(w.path("a.fits"), a, 50, 25);
  w.watch.push(WatchEvent{WatchChange::kMovedIn, "a.fits", false, fits::FolderEnd::kRemoved});
  ASSERT_TRUE(w.first());
  const auto title = [&w] { return viewer::window_title(*w.pager, kNearTheStars); };
  EXPECT_NE(title().find(star_words(a, 50, 25)), std::string::npos) << title();
  fits_test::write_star_frame(w.path("b.fits"), b, 52, 23);
  EXPECT_TRUE(w.closed("b.fits"));
  EXPECT_NE(title().find(star_words(b, 52, 23)), std::string::npos) << title();
  w.key('p');
  EXPECT_NE(title().find(star_words(a, 50, 25)), std::string::npos) << title();
  w.key('n');
  EXPECT_NE(title().find(star_words(b, 52, 23)), std::string::npos) << title();
}

// With a star log, each frame that comes in adds its line once the title
// reads it; the pointer held still reads each frame's own star.
TEST(WatchedWindow, EachFrameThatComesInIsLogged) {
  Watched w({});
  const fits_test::Tan tan;
  std::vector<std::string> logged;
  w.run->look.star_logged = [&logged](const fits::FrameEntry& entry,
                                      const std::optional<fits::Star>& star) {
    logged.push_back(fits::star_log_line(entry.file, star));
  };
  fits_test::write_star_frame(w.path("a.fits"), tan, 50, 25);
  w.watch.push(WatchEvent{WatchChange::kMovedIn, "a.fits", false, fits::FolderEnd::kRemoved});
  ASSERT_TRUE(w.first());
  const auto title = [&w] { return viewer::window_title(*w.pager, kNearTheStars); };
  title();
  fits_test::write_star_frame(w.path("b.fits"), tan, 53, 26);
  EXPECT_TRUE(w.closed("b.fits"));
  title();
  title();
  ASSERT_EQ(logged.size(), 2U);
  EXPECT_EQ(logged[0].rfind(w.path("a.fits") + " 50.0 25.0 ", 0), 0U) << logged[0];
  EXPECT_EQ(logged[1].rfind(w.path("b.fits") + " 53.0 26.0 ", 0), 0U) << logged[1];
}

// The whole program: --star starts the watched window with the star on,
// and s turns it off.
TEST(MorvikFitsWatch, StarOnFromTheStartAndSTurnsItOff) {
  Scratch scratch;
  const std::string dir = scratch.file("night");
  std::filesystem::create_directory(dir);
  const fits_test::Tan tan;
  fits_test::write_star_frame(dir + "/a.fits", tan, 50, 25);
  fits_test::MemoryRun run;
  run.window.keep_titles_at(kNearTheStars);
  run.window.keys().key('s').key('-');
  const Outcome o = run({"--watch", dir, "--star"});
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(run.window.titles().size(), 2U);
  EXPECT_NE(run.window.titles()[0].find(star_words(tan, 50, 25)), std::string::npos)
      << run.window.titles()[0];
  EXPECT_EQ(run.window.titles()[1].find(" - star"), std::string::npos) << run.window.titles()[1];
  EXPECT_NE(run.window.titles()[1].find(tan.words(47, 27)), std::string::npos)
      << run.window.titles()[1];
}

// The whole program: --star-log beside --watch logs the frame shown.
TEST(MorvikFitsWatch, StarLogTakesTheFrameShown) {
  Scratch scratch;
  const std::string dir = scratch.file("night");
  std::filesystem::create_directory(dir);
  const fits_test::Tan tan;
  write_frame(dir + "/a.fits", 100);
  fits_test::write_star_frame(dir + "/b.fits", tan, 50, 25);
  const std::string log = scratch.file("focus.txt");
  fits_test::MemoryRun run;
  run.window.keep_titles_at(kNearTheStars);
  run.window.keys().key('-');
  const Outcome o = run({"--star-log", log, "--watch", dir});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string text = fits_test::read_file(log);
  EXPECT_EQ(text.rfind(dir + "/b.fits 50.0 25.0 ", 0), 0U) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

// --block 1 on a watched frame wider than Morvik reads: shown pixel for
// pixel from its top-left corner. Values (x + 600 y) mod 4096 over
// 4200 x 7 run 0 .. 4095: --minmax gives Morvik min 0, exp 12, grey value
// / 256; screen (i, 20 + j) is pixel (i, 6 - j), black below the frame.
TEST(MorvikFitsWatch, BlockOneOnAWideFrame) {
  Scratch scratch;
  const std::string dir = scratch.file("night");
  std::filesystem::create_directory(dir);
  const auto value = [](long x, long y) { return static_cast<double>((x + 600 * y) % 4096); };
  fits_test::ImageSpec spec;
  spec.width = 4200;
  spec.height = 7;
  spec.stored = value;
  fits_test::write_fits(dir + "/a.fits", spec);
  fits_test::MemoryRun run;
  run.window.keep_frames(true);
  run.window.keys().key('-');
  const Outcome o = run({"--watch", dir, "--minmax", "--block", "1"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(run.window.frames().size(), 1U);
  const display::MemoryWindow::Frame& frame = run.window.frames()[0];
  std::vector<std::uint8_t> drawn;
  std::vector<std::uint8_t> want;
  for (long j = 0; j < 459; ++j) {
    for (long i = 0; i < 639; ++i) {
      drawn.push_back(frame[static_cast<std::size_t>((20 + j) * 640 + i)]);
      want.push_back(j < 7 ? static_cast<std::uint8_t>(static_cast<int>(value(i, 6 - j)) / 256)
                           : 0);
    }
  }
  EXPECT_EQ(drawn, want);
}

}  // namespace
