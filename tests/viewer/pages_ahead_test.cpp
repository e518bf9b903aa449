// Pages drawn ahead while the viewer waits: a page shown from one is what a
// drawing from the file shows (screen, drawn samples, file position), a file
// changed since is drawn from the file, and a key stops the drawing ahead.
// Then the colours kept two to a byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <functional>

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

// The file's change time, in nanoseconds.
std::int64_t changed_ns(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return -1;
  }
  return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
}

// Waits until the file's last change is a fifth of a second old by its
// times, so that no rule of times would take the file for one changing; false
// when that never came.
bool wait_until_times_are_old(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t now_ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    if (now_ns - changed_ns(path) >= 200'000'000) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The file offset of sample (i, j).
off_t offset_of(int i, int j) {
  return kHeader + 2 * (static_cast<off_t>(j) * kWidth + i);
}

// The whole file mapped shared and writable, as another program may write
// it.
struct SharedMapping {
  int fd = -1;
  std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  explicit SharedMapping(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0) {
      length = static_cast<std::size_t>(info.st_size);
      void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      bytes = map == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(map);
    }
  }
  ~SharedMapping() {
    if (bytes != nullptr) {
      ::munmap(bytes, length);
    }
    if (fd >= 0) {
      ::close(fd);
    }
  }
  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;
  // Stores sample(i, j), high byte first, for rows [from, to) of the file.
  void store_rows(int from, int to, int (*sample)(int, int)) const {
    for (int j = from; j < to; ++j) {
      for (int i = 0; i < kWidth; ++i) {
        const off_t at = offset_of(i, j);
        bytes[at] = static_cast<std::uint8_t>(sample(i, j) >> 8);
        bytes[at + 1] = static_cast<std::uint8_t>(sample(i, j) & 0xFF);
      }
    }
  }
};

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
    viewer::draw_window(ahead.p());
    const long shown_position = ahead.p().source.position();
    viewer::draw_ahead(ahead.p());
    EXPECT_EQ(ahead.p().source.position(), shown_position);  // the exit report's stays
    // Both neighbours that exist are kept, and kept pages are not drawn again.
    for (const int y : {c.y - 459, c.y + 459}) {
      if (y >= 0 && y < kRows) {
        EXPECT_NE(ahead.p().ahead.find(viewer::WindowAt{c.x, y}), nullptr) << y;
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
  viewer::draw_window(viewer.p());
  viewer::draw_ahead(viewer.p());
  write_file(path, new_sample);                 // the same size, other samples
  ASSERT_TRUE(wait_until_times_are_old(path));  // and its times old by the key

  viewer::apply_page_key(viewer.p(), 'x');
  viewer::draw_window(viewer.p());
  Viewer fresh(path, 0, 459);
  viewer::draw_window(fresh.p());
  EXPECT_EQ(viewer.pixels(), fresh.pixels());
  EXPECT_EQ(viewer::drawn_sample(viewer.p(), 5, 500), new_sample(5, 500));
}

// A file written again through a shared writable mapping whose pages are
// already dirty from an earlier pass changes neither its size nor any of its
// times: page down still shows what the file holds now.
TEST(PagesAhead, AFileRewrittenThroughASharedMappingShowsItsNewPage) {
  TempDir dir;
  const std::string path = dir.file("pages.raw");
  write_file(path, old_sample);
  SharedMapping map(path);
  ASSERT_NE(map.bytes, nullptr);
  map.store_rows(459, 918, old_sample);  // the same bytes: the pages made dirty
  ASSERT_TRUE(wait_until_times_are_old(path));
  Viewer viewer(path, 0, 0);
  viewer::draw_window(viewer.p());
  viewer::draw_ahead(viewer.p());
  ASSERT_TRUE(viewer.p().ahead.holds(viewer::WindowAt{0, 459}));
  const std::int64_t changed_before = changed_ns(path);

  map.store_rows(459, 918, new_sample);
  // Whether the change time moved (it does not while the pages stay dirty).
  SCOPED_TRACE("change time " + std::to_string(changed_before) + " then " +
               std::to_string(changed_ns(path)));
  viewer::apply_page_key(viewer.p(), 'x');
  EXPECT_GT(viewer.polls_of([&] { viewer::draw_window(viewer.p()); }), 1);  // drawn anew
  Viewer fresh(path, 0, 459);
  viewer::draw_window(fresh.p());
  EXPECT_EQ(viewer.pixels(), fresh.pixels());
  EXPECT_EQ(viewer::drawn_sample(viewer.p(), 5, 500), new_sample(5, 500));
}

// Each part of what decides that a page drawn ahead is shown: the rows'
// lengths and the bytes of the page's window as the file holds them now,
// whatever the file's times say; a change elsewhere in the file leaves the
// page as good as it was.
TEST(PagesAhead, APageDrawnAheadIsShownOnlyWhileTheFileHoldsItsBytes) {
  // A byte pair of sample (i, j) changed in place, its colour with it, and
  // the file's modification and access times then set back.
  const auto change_sample = [](const std::string& path, int i, int j) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat info {};
    std::array<std::uint8_t, 2> bytes{};
    const bool ok =
        fd >= 0 && ::fstat(fd, &info) == 0 && ::pread(fd, bytes.data(), 2, offset_of(i, j)) == 2;
    bytes[0] ^= 0x08;
    const std::array<timespec, 2> times{info.st_atim, info.st_mtim};
    const bool written = ok && ::pwrite(fd, bytes.data(), 2, offset_of(i, j)) == 2 &&
                         ::futimens(fd, times.data()) == 0;
    if (fd >= 0) {
      ::close(fd);
    }
    return written;
  };
  const auto cut_to = [](const std::string& path, off_t bytes) {
    return ::truncate(path.c_str(), bytes) == 0;
  };
  struct Case {
    const char* what;
    int y;  // the window's before page down
    std::function<bool(const std::string&)> change;
    bool shown_from_ahead;
  };
  const Case cases[] = {
      {"unchanged", 0, [](const std::string&) { return true; }, true},
      {"the page's first sample", 0, [&](const std::string& f) { return change_sample(f, 0, 459); },
       false},
      {"the page's last sample", 0,
       [&](const std::string& f) { return change_sample(f, 638, 917); }, false},
      {"a sample in the middle of the page", 0,
       [&](const std::string& f) { return change_sample(f, 361, 700); }, false},
      {"samples right of the window and below the page", 0,
       [&](const std::string& f) { return change_sample(f, 639, 459) && change_sample(f, 0, 918); },
       true},
      {"cut at a row inside the page", 0,
       [&](const std::string& f) { return cut_to(f, offset_of(0, 700)); }, false},
      {"cut a byte into a row of the page", 0,
       [&](const std::string& f) { return cut_to(f, offset_of(50, 600) + 1); }, false},
      {"cut below the page", 0, [&](const std::string& f) { return cut_to(f, offset_of(0, 950)); },
       true},
      {"grown, the last page's short row made whole", 459,
       [&](const std::string& f) { return cut_to(f, offset_of(0, kRows)); }, false},
  };
  // A file for each case, all written first and their times then let grow
  // old, as a file's are that the viewer pages through.
  TempDir dir;
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    paths.push_back(dir.file("pages" + std::to_string(k) + ".raw"));
    write_file(paths.back(), old_sample);
  }
  ASSERT_TRUE(wait_until_times_are_old(paths.back()));
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const std::string& path = paths[k];
    SCOPED_TRACE(c.what);
    Viewer viewer(path, 0, c.y);
    viewer::draw_window(viewer.p());
    viewer::draw_ahead(viewer.p());
    const int y = c.y + 459;
    ASSERT_TRUE(viewer.p().ahead.holds(viewer::WindowAt{0, y}));
    ASSERT_TRUE(c.change(path));

    viewer::apply_page_key(viewer.p(), 'x');
    const long polls = viewer.polls_of([&] { viewer::draw_window(viewer.p()); });
    if (c.shown_from_ahead) {
      EXPECT_LE(polls, 1);
    } else {
      EXPECT_GT(polls, 1);
    }
    Viewer fresh(path, 0, y);
    viewer::draw_window(fresh.p());
    EXPECT_EQ(viewer.pixels(), fresh.pixels());
    EXPECT_EQ(viewer.p().drawn.rows, fresh.p().drawn.rows);
    for (int r = 0; r < fresh.p().drawn.rows; ++r) {
      const auto i = static_cast<std::size_t>(r);
      ASSERT_EQ(viewer.p().drawn.row_samples[i], fresh.p().drawn.row_samples[i]) << r;
    }
    EXPECT_EQ(viewer.p().source.position(), fresh.p().source.position());
  }
}

// The rows of the page are compared in place, all at once: a row changed
// anywhere in the page, the first, one in the middle or the last, has the
// window drawn from the file, and a page unchanged is still shown from the
// one drawn ahead.
TEST(PagesAhead, AChangedRowAnywhereInThePageShowsTheFilesPage) {
  TempDir dir;
  const std::string path = dir.file("pages.raw");
  struct Case {
    const char* what;
    int row;  // -1: unchanged
  };
  const Case cases[] = {
      {"unchanged", -1},     {"the page's first row", 459}, {"its second row", 460},
      {"a middle row", 700}, {"its last row but one", 916}, {"its last row", 917}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, old_sample);
    Viewer viewer(path, 0, 0);
    viewer::draw_window(viewer.p());
    viewer::draw_ahead(viewer.p());
    ASSERT_TRUE(viewer.p().ahead.holds(viewer::WindowAt{0, 459}));
    if (c.row >= 0) {
      SharedMapping map(path);
      ASSERT_NE(map.bytes, nullptr);
      map.store_rows(c.row, c.row + 1, new_sample);
    }
    viewer::apply_page_key(viewer.p(), 'x');
    const long polls = viewer.polls_of([&] { viewer::draw_window(viewer.p()); });
    if (c.row < 0) {
      EXPECT_LE(polls, 1);
    } else {
      EXPECT_GT(polls, 1);
    }
    Viewer fresh(path, 0, 459);
    viewer::draw_window(fresh.p());
    EXPECT_EQ(viewer.pixels(), fresh.pixels());
    EXPECT_EQ(viewer.p().drawn.rows, fresh.p().drawn.rows);
    EXPECT_EQ(viewer.p().source.position(), fresh.p().source.position());
    if (c.row >= 0) {
      EXPECT_EQ(viewer::drawn_sample(viewer.p(), 5, c.row), new_sample(5, c.row));
    }
  }
}

// A page kept from one wait whose bytes the file no longer holds at the next
// is drawn ahead again, and the move then shows it at once.
TEST(PagesAhead, AKeptPageTheFileChangedUnderIsDrawnAheadAgain) {
  TempDir dir;
  const std::string path = dir.file("pages.raw");
  write_file(path, old_sample);
  Viewer viewer(path, 0, 0);
  viewer::draw_window(viewer.p());
  viewer::draw_ahead(viewer.p());
  EXPECT_EQ(viewer.polls_of([&] { viewer::draw_ahead(viewer.p()); }), 0);  // the same bytes
  {
    SharedMapping map(path);
    ASSERT_NE(map.bytes, nullptr);
    map.store_rows(917, 918, new_sample);  // the page's last row
  }
  EXPECT_GT(viewer.polls_of([&] { viewer::draw_ahead(viewer.p()); }), 1);
  EXPECT_TRUE(viewer.p().ahead.holds(viewer::WindowAt{0, 459}));

  viewer::apply_page_key(viewer.p(), 'x');
  EXPECT_LE(viewer.polls_of([&] { viewer::draw_window(viewer.p()); }), 1);
  Viewer fresh(path, 0, 459);
  viewer::draw_window(fresh.p());
  EXPECT_EQ(viewer.pixels(), fresh.pixels());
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
    viewer::draw_window(viewer.p());
    ASSERT_TRUE(viewer.window.keys().pending().empty());
    const long shown_position = viewer.p().source.position();
    viewer::draw_ahead(viewer.p());
    EXPECT_FALSE(viewer.window.keys().pending().empty());
    EXPECT_EQ(viewer.p().source.position(), shown_position);
    EXPECT_EQ(viewer.p().ahead.find(viewer::WindowAt{0, 459}), nullptr);
  }
}

TEST(PagesAhead, NothingIsDrawnAheadOfAStream) {
  TempDir dir;
  const std::string path = dir.file("pages.raw");
  write_file(path, old_sample);
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen(console, window);
  window.keys().stop(1L << 40);
  int driver = 0;
  int mode = 0;
  screen.initgraph(&driver, &mode, "");
  viewer::OpenedImage opened =
      viewer::open_image(path.c_str(), viewer::RowReads::kWholeRows, [] { return true; });
  ASSERT_EQ(opened.outcome, viewer::OpenedImage::Outcome::kOpen);
  viewer::Settings settings;
  settings.width = kWidth;
  settings.height = kRows;
  file_pager::FilePager paged = file_pager::make_pager(screen, *opened.file, settings,
                                                       viewer::ramp_setup(0, 12, 15), 639, 479);
  EXPECT_FALSE(paged.pager.source.draws_ahead());
  viewer::draw_window(paged.pager);
  viewer::draw_ahead(paged.pager);
  EXPECT_FALSE(paged.pager.ahead.holds(viewer::WindowAt{0, 459}));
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
