// The inotify watch on a scratch folder, alone and feeding the watched
// folder's frames, which read each frame through FitsImage as the window
// will. Each wait is for an event, bounded only against a hang.
#include "fits/platform/folder_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/platform/descriptor.h"
#include "fits/fits_image.h"
#include "fits/watch_news.h"
#include "fits/watched_frames.h"
#include "tests/fits/program_runner.h"
#include "tests/support/fits_writer.h"

namespace fits {
namespace {

using fits_test::Scratch;
using std::chrono::milliseconds;

// Long enough for the busiest machine; reached only when something hangs.
constexpr auto kHangBound = std::chrono::seconds(60);

// A FITS frame's bytes, written once through the tests' writer.
std::string frame_bytes(const Scratch& scratch, long side) {
  const std::string path = scratch.file("model-" + std::to_string(side) + ".fits");
  if (!std::filesystem::exists(path)) {
    fits_test::ImageSpec spec;
    spec.width = side;
    spec.height = side;
    spec.stored = [](long x, long y) { return static_cast<double>(x + 3 * y); };
    fits_test::write_fits(path, spec);
  }
  return fits_test::read_file(path);
}

// Writes `bytes` to `path` with plain write() calls and closes it: one
// close after writing, as a camera's program makes.
void write_whole(const std::string& path, const std::string& bytes) {
  common::Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.valid()) << path;
  ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(fd.close(), 0);
}

// Makes a frame as the window will: the image opened, its last row read.
std::optional<common::Error> read_frame(const std::string& path) {
  common::Result<std::unique_ptr<FitsImage>> image = FitsImage::open(path);
  if (!image) {
    return image.error();
  }
  const ImageFacts& facts = (*image)->facts();
  std::vector<double> row(static_cast<std::size_t>(facts.width));
  std::string why;
  if (!(*image)->read(0, facts.height - 1, facts.width, false, row.data(), &why)) {
    return common::Error{why};
  }
  return std::nullopt;
}

// The real watch, with every event it gave kept for the test to look at.
class RecordingWatch final : public FolderWatch {
 public:
  explicit RecordingWatch(std::unique_ptr<FolderWatch> watch) : watch_(std::move(watch)) {}
  int fd() const override { return watch_->fd(); }
  common::Result<std::vector<WatchEvent>> take(milliseconds timeout) override {
    common::Result<std::vector<WatchEvent>> events = watch_->take(timeout);
    if (events) {
      seen.insert(seen.end(), events->begin(), events->end());
    }
    return events;
  }
  common::Result<std::vector<FolderEntry>> list() override { return watch_->list(); }

  bool saw(const std::string& name) const {
    return std::any_of(seen.begin(), seen.end(),
                       [&name](const WatchEvent& event) { return event.name == name; });
  }

  std::vector<WatchEvent> seen;

 private:
  std::unique_ptr<FolderWatch> watch_;
};

// A watched folder's frames, kept up by the real watch as the window loop
// will: poll the descriptor, take the news, make the frame it says.
struct Follower {
  explicit Follower(const std::string& dir) : dir(dir) {
    common::Result<std::unique_ptr<FolderWatch>> real = watch_folder(dir);
    if (!real) {
      ADD_FAILURE() << "cannot watch " << dir << ": " << real.error().why;
      return;
    }
    watch = std::make_unique<RecordingWatch>(std::move(*real));
    common::Result<WatchedFrames> started = start_watched(*watch, dir);
    if (!started) {
      ADD_FAILURE() << "cannot list " << dir << ": " << started.error().why;
      return;
    }
    frames = std::move(*started);
    keep(make_pending(frames, make));
  }

  void keep(const std::vector<Notice>& notices) {
    for (const Notice& notice : notices) {
      lines.push_back(notice.what + ": " + notice.why);
    }
  }

  // Polls and takes the news until `done`; false if it never came.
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
      keep(take_news(*watch, frames, make));
    }
    return true;
  }

  // Until the watch has given an event for `name` (a marker the policy
  // passes over: every event before it has been taken too).
  bool until_seen(const std::string& name) {
    return until([this, &name] { return watch->saw(name); });
  }

  std::string shown() const { return frames.shown ? frames.frames[*frames.shown].name : ""; }

  std::string dir;
  std::unique_ptr<RecordingWatch> watch;
  WatchedFrames frames;
  std::vector<std::string> tried;
  std::vector<std::string> lines;
  MakeFrame make = [this](std::size_t, const std::string& path) {
    tried.push_back(path);
    return read_frame(path);
  };
};

// A file the policy passes over, whose close tells the test that every
// event before it has come.
void mark(const std::string& dir, const std::string& name) {
  write_whole(dir + "/" + name, "-");
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

struct Folder {
  Scratch scratch;
  std::string dir = scratch.file("night");
  Folder() { std::filesystem::create_directory(dir); }
  std::string in(const std::string& name) const { return dir + "/" + name; }
};

TEST(FolderWatch, RefusesWhatIsNoFolder) {
  Scratch scratch;
  write_whole(scratch.file("file.fits"), "x");
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {{scratch.file("missing"), "No such file or directory"},
                        {scratch.file("file.fits"), "Not a directory"},
                        {"", "No such file or directory"}};
  for (const Case& c : cases) {
    common::Result<std::unique_ptr<FolderWatch>> watch = watch_folder(c.path);
    ASSERT_FALSE(watch.ok()) << c.path;
    EXPECT_EQ(watch.error().why, c.why) << c.path;
  }
}

TEST(FolderWatch, ListsNamesAndTellsFoldersApart) {
  Folder folder;
  write_whole(folder.in("a.fits"), "x");
  std::filesystem::create_directory(folder.in("sub.fits"));
  std::filesystem::create_directory_symlink("sub.fits", folder.in("link.fits"));
  std::filesystem::create_symlink("a.fits", folder.in("alias.fits"));
  std::filesystem::create_symlink("nowhere", folder.in("dangling.fits"));
  common::Result<std::unique_ptr<FolderWatch>> watch = watch_folder(folder.dir);
  ASSERT_TRUE(watch.ok()) << watch.error().why;
  common::Result<std::vector<FolderEntry>> listing = (*watch)->list();
  ASSERT_TRUE(listing.ok()) << listing.error().why;
  std::map<std::string, bool> is_folder;
  for (const FolderEntry& entry : *listing) {
    is_folder[entry.name] = entry.is_folder;
  }
  const std::map<std::string, bool> expected = {{"a.fits", false},
                                                {"alias.fits", false},
                                                {"dangling.fits", false},
                                                {"link.fits", true},
                                                {"sub.fits", true}};
  EXPECT_EQ(is_folder, expected);
}

TEST(FolderWatch, ASlowWriterGivesOneEventAtItsClose) {
  Folder folder;
  Scratch& scratch = folder.scratch;
  const std::string bytes = frame_bytes(scratch, 64);
  Follower follower(folder.dir);
  ASSERT_NE(follower.watch, nullptr);
  common::Descriptor fd(
      ::open(folder.in("slow.fits").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.valid());
  // Written a piece at a time, each piece followed by a marker that shows
  // the watch has said nothing of the file meanwhile.
  const std::size_t piece = bytes.size() / 4 + 1;
  for (std::size_t at = 0, n = 0; at < bytes.size(); at += piece, ++n) {
    const std::size_t size = std::min(piece, bytes.size() - at);
    ASSERT_EQ(::write(fd.get(), bytes.data() + at, size), static_cast<ssize_t>(size));
    const std::string marker = "piece-" + std::to_string(n) + ".txt";
    mark(folder.dir, marker);
    ASSERT_TRUE(follower.until_seen(marker));
    EXPECT_FALSE(follower.watch->saw("slow.fits")) << "after piece " << n;
  }
  EXPECT_TRUE(follower.tried.empty());
  ASSERT_EQ(fd.close(), 0);
  mark(folder.dir, "closed.txt");
  ASSERT_TRUE(follower.until_seen("closed.txt"));
  std::size_t events_for_it = 0;
  for (const WatchEvent& event : follower.watch->seen) {
    if (event.name == "slow.fits") {
      ++events_for_it;
      EXPECT_EQ(event.change, WatchChange::kWritten);
    }
  }
  EXPECT_EQ(events_for_it, 1u);
  EXPECT_EQ(follower.tried, std::vector<std::string>{folder.in("slow.fits")});
  EXPECT_EQ(follower.shown(), "slow.fits");
  EXPECT_TRUE(follower.lines.empty());
}

TEST(FolderWatch, AFrameRenamedInIsMadeOnceUnderItsName) {
  Folder folder;
  const std::string bytes = frame_bytes(folder.scratch, 32);
  Follower follower(folder.dir);
  ASSERT_NE(follower.watch, nullptr);
  // Written beside the folder, then renamed into it.
  write_whole(folder.scratch.file("outside.fits"), bytes);
  ASSERT_EQ(std::rename(folder.scratch.file("outside.fits").c_str(), folder.in("x.fits").c_str()),
            0);
  // Written under a temporary name in the folder, then renamed.
  write_whole(folder.in(".y.fits.part"), bytes);
  ASSERT_EQ(std::rename(folder.in(".y.fits.part").c_str(), folder.in("y.fits").c_str()), 0);
  mark(folder.dir, "done.txt");
  ASSERT_TRUE(follower.until_seen("done.txt"));
  bool x_moved_in = false;
  bool y_moved_in = false;
  for (const WatchEvent& event : follower.watch->seen) {
    x_moved_in = x_moved_in || (event.name == "x.fits" && event.change == WatchChange::kMovedIn);
    y_moved_in = y_moved_in || (event.name == "y.fits" && event.change == WatchChange::kMovedIn);
  }
  EXPECT_TRUE(x_moved_in);
  EXPECT_TRUE(y_moved_in);
  EXPECT_TRUE(follower.watch->saw(".y.fits.part"));
  // However the two came in takes, the temporary name is never made and y
  // is made once, last.
  ASSERT_FALSE(follower.tried.empty());
  EXPECT_EQ(follower.tried.back(), folder.in("y.fits"));
  EXPECT_EQ(std::count(follower.tried.begin(), follower.tried.end(), folder.in("y.fits")), 1);
  EXPECT_EQ(std::count(follower.tried.begin(), follower.tried.end(), folder.in(".y.fits.part")), 0);
  EXPECT_EQ(follower.shown(), "y.fits");
  const FrameNumber number = frame_number(follower.frames);
  EXPECT_EQ(number.number, 2u);
  EXPECT_EQ(number.count, 2u);
}

TEST(FolderWatch, AnIncompleteOrForeignFrameIsSkippedAndReadAtItsNextClose) {
  Folder folder;
  const std::string bytes = frame_bytes(folder.scratch, 100);
  write_whole(folder.in("a.fits"), bytes);
  Follower follower(folder.dir);
  ASSERT_NE(follower.watch, nullptr);
  ASSERT_EQ(follower.shown(), "a.fits");

  struct Case {
    const char* name;
    std::string contents;
  };
  const Case cases[] = {
      {"half-data.fits", bytes.substr(0, 2880 + (bytes.size() - 2880) / 2)},
      {"half-header.fits", bytes.substr(0, 1000)},
      {"empty.fits", ""},
      {"text.fits", "SIMPLE? no: a list of exposures, not a FITS image\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    follower.lines.clear();
    write_whole(folder.in(c.name), c.contents);
    ASSERT_TRUE(follower.until_seen(c.name));
    ASSERT_EQ(follower.lines.size(), 1u);
    const std::string start = folder.in(c.name) + ": skipped: ";
    EXPECT_EQ(follower.lines[0].substr(0, start.size()), start);
    EXPECT_GT(follower.lines[0].size(), start.size());
    EXPECT_EQ(follower.shown(), "a.fits");
    EXPECT_EQ(frame_number(follower.frames).count, 1u);
  }
  // Written whole at last: read at this close, and shown.
  follower.lines.clear();
  write_whole(folder.in("half-data.fits"), bytes);
  mark(folder.dir, "whole.txt");
  ASSERT_TRUE(follower.until_seen("whole.txt"));
  EXPECT_TRUE(follower.lines.empty());
  EXPECT_EQ(follower.shown(), "half-data.fits");
  const FrameNumber number = frame_number(follower.frames);
  EXPECT_EQ(number.number, 2u);
  EXPECT_EQ(number.count, 2u);
}

TEST(FolderWatch, ABurstMakesOnlyTheNewest) {
  Folder folder;
  const std::string bytes = frame_bytes(folder.scratch, 32);
  write_whole(folder.in("a.fits"), bytes);
  Follower follower(folder.dir);
  ASSERT_NE(follower.watch, nullptr);
  // All twenty are closed before the watch is read, as while a frame is
  // being made.
  for (int i = 1; i <= 20; ++i) {
    write_whole(folder.in("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".fits"),
                bytes);
  }
  mark(folder.dir, "after.txt");
  ASSERT_TRUE(follower.until_seen("after.txt"));
  const std::vector<std::string> tried = {folder.in("a.fits"), folder.in("f20.fits")};
  EXPECT_EQ(follower.tried, tried);
  EXPECT_EQ(follower.shown(), "f20.fits");
  const FrameNumber number = frame_number(follower.frames);
  EXPECT_EQ(number.number, 21u);
  EXPECT_EQ(number.count, 21u);
}

TEST(FolderWatch, TheFolderGoneEndsTheWatchWithOneLine) {
  // A frame's file held open, as the window holds the frame shown.
  std::ifstream held;
  struct Case {
    const char* what;
    std::function<void(const Folder&)> end;
    const char* why;
  };
  const Case cases[] = {
      {"removed", [](const Folder& folder) { std::filesystem::remove_all(folder.dir); },
       "no longer watched: the folder was removed"},
      {"renamed",
       [](const Folder& folder) {
         std::filesystem::rename(folder.dir, folder.scratch.file("day"));
       },
       "no longer watched: the folder was moved away"},
      {"removed with a file held open",
       [&held](const Folder& folder) {
         held.open(folder.in("b.fits"));
         std::filesystem::remove_all(folder.dir);
       },
       "no longer watched: the folder was removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    const std::string bytes = frame_bytes(folder.scratch, 32);
    write_whole(folder.in("a.fits"), bytes);
    write_whole(folder.in("b.fits"), bytes);
    Follower follower(folder.dir);
    ASSERT_NE(follower.watch, nullptr);
    ASSERT_EQ(follower.shown(), "b.fits");
    c.end(folder);
    ASSERT_TRUE(follower.until([&follower] { return !follower.frames.watching; }));
    EXPECT_EQ(follower.lines, std::vector<std::string>{folder.dir + ": " + c.why});
    EXPECT_EQ(follower.watch->fd(), -1);
    EXPECT_EQ(follower.shown(), "b.fits");
    EXPECT_FALSE(step_target(follower.frames, -1).has_value());
    // Nothing more comes, and taking again says nothing more.
    follower.keep(take_news(*follower.watch, follower.frames, follower.make));
    EXPECT_EQ(follower.lines.size(), 1u);
  }
}

TEST(FolderWatch, FiveHundredFramesInARowHoldNoMoreDescriptors) {
  Folder folder;
  const std::string bytes = frame_bytes(folder.scratch, 16);
  Follower follower(folder.dir);
  ASSERT_NE(follower.watch, nullptr);
  std::size_t after_ten = 0;
  for (int i = 1; i <= 500; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%04d.fits", i);
    write_whole(folder.in(name), bytes);
    ASSERT_TRUE(follower.until([&] { return follower.shown() == name; })) << name;
    if (i == 10) {
      after_ten = open_descriptors();
    }
  }
  EXPECT_EQ(open_descriptors(), after_ten);
  EXPECT_EQ(follower.tried.size(), 500u);
  EXPECT_TRUE(follower.lines.empty());
  EXPECT_EQ(frame_number(follower.frames).count, 500u);
}

}  // namespace
}  // namespace fits
