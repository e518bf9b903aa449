// A watched folder's frames in one window, in this process: the real
// inotify watch on a scratch folder that the test writes frames into, the
// frames window and its pager on the memory drivers, kept up as the
// window's wait does it (the watch's news taken, the window drawn again).
// Each wait is for an event, bounded only against a hang.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/platform/descriptor.h"
#include "fits/platform/folder_watch.h"
#include "fits/watch_news.h"
#include "fits/watched_run.h"
#include "program_runner.h"
#include "tests/support/fits_writer.h"
#include "viewer/display/memory_driver.h"
#include "viewer/morvik.h"
#include "viewer/pager.h"

namespace {

using fits_test::Scratch;
using std::chrono::milliseconds;

constexpr auto kHangBound = std::chrono::seconds(60);

// A frame's bytes as the tests' writer writes them: width x height, stored
// values base + x + 20 y (x, y from 0), so that a 20 x 10 frame's top-left
// sample on screen, FITS pixel (1, 10), is base + 180.
std::string frame_bytes(const Scratch& scratch, double base, int bitpix = 16, long width = 20,
                        long height = 10) {
  const std::string path = scratch.file("model.fits");
  fits_test::ImageSpec spec;
  spec.bitpix = bitpix;
  spec.width = width;
  spec.height = height;
  spec.stored = [base](long x, long y) { return base + static_cast<double>(x + 20 * y); };
  fits_test::write_fits(path, spec);
  std::string bytes = fits_test::read_file(path);
  std::filesystem::remove(path);
  return bytes;
}

// Written with plain write() calls and closed once, as a camera's program
// writes a frame.
void write_whole(const std::string& path, const std::string& bytes) {
  common::Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.valid()) << path;
  ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(fd.close(), 0);
}

// The real watch, every event it gave kept, so that a test can wait for a
// marker file whose close comes after what it wants taken.
class RecordingWatch final : public fits::FolderWatch {
 public:
  explicit RecordingWatch(std::unique_ptr<fits::FolderWatch> watch) : watch_(std::move(watch)) {}
  int fd() const override { return watch_->fd(); }
  common::Result<std::vector<fits::WatchEvent>> take(milliseconds timeout) override {
    common::Result<std::vector<fits::WatchEvent>> events = watch_->take(timeout);
    if (events) {
      for (const fits::WatchEvent& event : *events) {
        seen.push_back(event.name);
      }
    }
    return events;
  }
  common::Result<std::vector<fits::FolderEntry>> list() override { return watch_->list(); }
  std::vector<std::string> seen;

 private:
  std::unique_ptr<fits::FolderWatch> watch_;
};

// The process's open descriptors and resident memory, as /proc tells them;
// -1 where it cannot.
long open_descriptors() {
  std::error_code error;
  std::filesystem::directory_iterator entries("/proc/self/fd", error);
  if (error) {
    return -1;
  }
  return static_cast<long>(std::distance(entries, std::filesystem::directory_iterator{}));
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

// A folder holding its first frame, watched, its frames in a window.
struct Followed {
  Scratch scratch;
  std::string dir = scratch.file("night");
  std::unique_ptr<RecordingWatch> watch;
  std::optional<fits::WatchedRun> run;
  std::vector<std::string> notices;
  fits::SayNotice say = [this](const fits::Notice& n) { notices.push_back(n.what + ": " + n.why); };
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen{console, window};
  std::unique_ptr<fits::FramesWindow> frames;
  std::optional<viewer::Pager> pager;
  // The title each time the frame shown changed, from the first frame on:
  // one entry a frame made and shown.
  std::vector<std::string> shown;

  explicit Followed(const std::string& first_bytes) {
    std::filesystem::create_directory(dir);
    write_whole(path("first.fits"), first_bytes);
    common::Result<std::unique_ptr<fits::FolderWatch>> real = fits::watch_folder(dir);
    if (!real) {
      ADD_FAILURE() << "cannot watch " << dir << ": " << real.error().why;
      return;
    }
    watch = std::make_unique<RecordingWatch>(std::move(*real));
    common::Result<fits::WatchedFrames> started = fits::start_watched(*watch, dir);
    if (!started) {
      ADD_FAILURE() << "cannot list " << dir << ": " << started.error().why;
      return;
    }
    run.emplace(*watch, std::move(*started), fits::Options{});
    std::unique_ptr<fits::Frame> made = fits::take_first_frame(*run, say);
    if (!made) {
      ADD_FAILURE() << "no first frame";
      return;
    }
    frames = std::make_unique<fits::FramesWindow>(
        run->list, run->look, std::move(made),
        [this](const fits::FrameEntry& e, const common::Error& why) {
          notices.push_back("refused " + e.file + ": " + why.why);
        });
    frames->set_resting_wake_up(fits::kWatchFallback_ms);
    const viewer::Settings settings = frames->settings();
    viewer::Ramp ramp;
    EXPECT_FALSE(viewer::start_screen(screen, settings, &ramp));
    pager.emplace(viewer::make_pager(screen, frames->source(), settings, ramp, 639, 479));
    viewer::draw_window(*pager);
    shown.push_back(title());
  }
  bool ready() const { return pager.has_value(); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string title() const { return pager->settings.file; }
  // The sample at the window's top-left corner as drawn.
  std::optional<int> corner() const {
    return viewer::drawn_sample(*pager, pager->settings.x, pager->settings.y);
  }

  // Waits for the watch's descriptor, takes its news and draws the window
  // again when it changed, as the window's wait does, until `done`.
  bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (!done()) {
      const auto left =
          std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || watch->fd() < 0) {
        return done();
      }
      pollfd waiting{watch->fd(), POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(left.count())) < 0) {
        return false;
      }
      const fits::Frame* before = &frames->shown();
      if (fits::take_window_news(*run, *frames, *pager, say)) {
        viewer::draw_window(*pager);
      }
      if (&frames->shown() != before) {
        shown.push_back(title());
      }
      frames->make_ahead(*pager);  // as the window does while it waits
    }
    return true;
  }
  // Until the watch has given an event for `name`, a name the window passes
  // over, closed after everything the test wants taken.
  bool until_seen(const std::string& name) {
    write_whole(path(name), "-");
    return until([this, &name] {
      return std::find(watch->seen.begin(), watch->seen.end(), name) != watch->seen.end();
    });
  }
  void key(int typed) {
    EXPECT_TRUE(frames->key(*pager, typed));
    fits::list_stepped(*run);
    viewer::draw_window(*pager);
  }
};

// Twenty frames closed before the window looks at the folder again, as
// while it makes a frame: only the newest is made and shown, straight after
// the frame shown before; the others are counted, and a step makes them.
TEST(WatchedWindowOnAFolder, ABurstOfTwentyShowsOnlyTheNewest) {
  Scratch models;
  Followed f(frame_bytes(models, 100));
  ASSERT_TRUE(f.ready());
  std::vector<std::string> names;
  for (int i = 1; i <= 20; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.fits", i);
    names.emplace_back(name);
    write_whole(f.path(name), frame_bytes(models, 1000.0 * i));
  }
  ASSERT_TRUE(f.until_seen("after.txt"));
  EXPECT_EQ(f.title(), f.path("f20.fits") + " [21/21]");
  EXPECT_EQ(f.corner(), 20180);
  EXPECT_EQ(f.shown, (std::vector<std::string>{f.path("first.fits"), f.title()}));
  ASSERT_NE(f.frames->before(), nullptr);
  EXPECT_EQ(f.frames->before()->entry.file, f.path("first.fits"));
  f.key('p');
  EXPECT_EQ(f.title(), f.path("f19.fits") + " [20/21]");
  EXPECT_EQ(f.corner(), 19180);
  EXPECT_TRUE(f.notices.empty());
}

// A frame cut short is said once and skipped, the window keeping the frame
// shown; the same name written whole is read again at its close and shown.
TEST(WatchedWindowOnAFolder, AFrameCutShortIsSkippedThenReadAtItsNextClose) {
  Scratch models;
  const std::string whole = frame_bytes(models, 3000);
  struct Case {
    const char* what;
    std::size_t kept_bytes;
  };
  const Case cases[] = {
      {"half its pixels", 2880 + 200},
      {"its pixels' last byte missing", 2880 + 399},
      {"its header alone", 2880},
      {"half its header", 1440},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Followed f(frame_bytes(models, 100));
    ASSERT_TRUE(f.ready());
    write_whole(f.path("cut.fits"), whole.substr(0, c.kept_bytes));
    ASSERT_TRUE(f.until([&f] { return !f.notices.empty(); }));
    ASSERT_EQ(f.notices.size(), 1U);
    const std::string start = f.path("cut.fits") + ": skipped: ";
    EXPECT_EQ(f.notices[0].substr(0, start.size()), start) << f.notices[0];
    EXPECT_EQ(f.title(), f.path("first.fits"));
    EXPECT_EQ(f.corner(), 280);
    write_whole(f.path("cut.fits"), whole);
    ASSERT_TRUE(f.until([&f] { return f.shown.size() == 2; }));
    EXPECT_EQ(f.title(), f.path("cut.fits") + " [2/2]");
    EXPECT_EQ(f.corner(), 3180);
    EXPECT_EQ(f.notices.size(), 1U);
  }
}

// A writer that writes its frame slowly in place: nothing is made or said
// while it writes, and the frame is made once, at its close.
TEST(WatchedWindowOnAFolder, ASlowWriterInPlaceIsShownAtItsClose) {
  Scratch models;
  Followed f(frame_bytes(models, 100));
  ASSERT_TRUE(f.ready());
  const std::string bytes = frame_bytes(models, 6000, 16, 64, 64);
  common::Descriptor fd(
      ::open(f.path("slow.fits").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.valid());
  const std::size_t piece = bytes.size() / 5 + 1;
  for (std::size_t at = 0, n = 0; at < bytes.size(); at += piece, ++n) {
    const std::size_t size = std::min(piece, bytes.size() - at);
    ASSERT_EQ(::write(fd.get(), bytes.data() + at, size), static_cast<ssize_t>(size));
    ASSERT_TRUE(f.until_seen("piece-" + std::to_string(n) + ".txt"));
    EXPECT_EQ(f.title(), f.path("first.fits")) << "after piece " << n;
    EXPECT_EQ(f.corner(), 280) << "after piece " << n;
  }
  ASSERT_EQ(fd.close(), 0);
  ASSERT_TRUE(f.until([&f] { return f.shown.size() == 2; }));
  // The window's corner stays on FITS pixel (1, 10): 6000 + 20 x 9.
  EXPECT_EQ(f.title(), f.path("slow.fits") + " [2/2]");
  EXPECT_EQ(f.corner(), 6180);
  ASSERT_TRUE(f.until_seen("after.txt"));
  EXPECT_EQ(f.shown.size(), 2U);
  EXPECT_TRUE(f.notices.empty());
}

// Five hundred frames in a row, each shown as it comes: after the 500th the
// process holds the descriptors it held after the 10th, and its memory has
// not grown by anything like a frame each. The frames are float ones, each
// with its view made in memory, 128 KiB a frame.
TEST(WatchedWindowOnAFolder, FiveHundredFramesInARowHoldNoMoreDescriptorsNorMemory) {
  if (open_descriptors() < 0 || resident_kib() < 0) {
    GTEST_SKIP() << "no /proc/self to read descriptors and memory in";
  }
  Scratch models;
  const std::string bytes[2] = {frame_bytes(models, 0, -32, 256, 256),
                                frame_bytes(models, 50, -32, 256, 256)};
  Followed f(bytes[1]);
  ASSERT_TRUE(f.ready());
  long descriptors_at_10 = 0;
  long resident_at_10 = 0;
  for (int i = 1; i <= 500; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "frame%04d.fits", i);
    write_whole(f.path(name), bytes[i % 2]);
    const std::string wanted =
        f.path(name) + " [" + std::to_string(i + 1) + "/" + std::to_string(i + 1) + "]";
    ASSERT_TRUE(f.until([&f, &wanted] { return f.title() == wanted; })) << name;
    if (i == 10) {
      descriptors_at_10 = open_descriptors();
      resident_at_10 = resident_kib();
    }
  }
  EXPECT_EQ(open_descriptors(), descriptors_at_10);
  EXPECT_EQ(f.shown.size(), 501U);
  EXPECT_TRUE(f.notices.empty());
#if !defined(__SANITIZE_ADDRESS__)
  // A frame's view kept each time would be 490 x 128 KiB, 61 MiB. (Built in
  // the plain suite only: AddressSanitizer holds freed memory back in its
  // quarantine, which grows the resident memory by design.)
  EXPECT_LT(resident_kib() - resident_at_10, 8 * 1024) << "after 10: " << resident_at_10 << " KiB";
#else
  static_cast<void>(resident_at_10);
#endif
}

}  // namespace
