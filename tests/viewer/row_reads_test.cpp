// The two ways of reading the image's rows, a mapping of a regular file and
// whole-row stream reads, against each other on the same files: every frame
// shown, where a pending key stops a drawing, and the exit report with its
// file position. Then the file kinds that choose each way, and FIFOs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_pager.h"
#include "viewer/grey_map.h"
#include "viewer/image_file.h"
#include "viewer/keys.h"
#include "viewer/pager.h"
#include "viewer/window_title.h"
#include "viewer_test_support.h"

namespace {

using viewer_test::TempDir;
using viewer_test::ViewerRun;

struct FileCase {
  const char* name;
  int width;
  int rows_written;
  int extra_samples;  // of a partial last row
  bool odd_byte;      // one more byte after the samples
  int header;
  bool motorola;
};

struct KeyCase {
  const char* name;
  std::vector<std::string> position;  // x y, or nothing
  std::string keys;                   // each arrives on wait
  long cut_after_polls;               // a '-' after this many polls, or -1
};

void script(display::KeyScript& keys, const KeyCase& k) {
  keys.keys(k.keys);
  if (k.cut_after_polls >= 0) {
    keys.key('-', k.cut_after_polls);
  } else {
    keys.key('-');
  }
}

TEST(RowReads, MappedAndWholeRowReadsShowTheSame) {
  const FileCase files[] = {
      {"whole", 1024, 1000, 0, false, 0, false},
      {"motorola_header", 1024, 1000, 0, false, 512, true},
      {"short_partial_row", 1024, 100, 300, false, 0, false},
      {"partial_row_odd_byte", 700, 20, 650, true, 3, true},
      {"widest", 2048, 600, 1500, false, 0, false},
      {"narrow", 5, 900, 2, true, 0, false},
      {"header_only", 1024, 0, 0, true, 100, false},
  };
  const KeyCase keys[] = {
      {"page_all_ways", {}, "dxxzq", -1},
      {"far_right_column", {"639", "0"}, "x", -1},
      {"past_the_end", {"0", "30000"}, "z", -1},
      {"cut_short", {}, "x", 37},
      {"cursor", {}, "+26/", -1},
  };
  TempDir dir;
  for (const FileCase& f : files) {
    const std::string img = dir.file(std::string(f.name) + ".raw");
    viewer_test::write_image(img, f.width, f.rows_written, viewer_test::hashed_sample, f.motorola,
                             f.header, f.extra_samples);
    if (f.odd_byte) {
      std::FILE* out = std::fopen(img.c_str(), "ab");
      std::fputc(0x5A, out);
      std::fclose(out);
    }
    for (const KeyCase& k : keys) {
      if (!k.position.empty() && std::stoi(k.position[0]) >= f.width) {
        continue;
      }
      SCOPED_TRACE(std::string(f.name) + " / " + k.name);
      std::vector<std::string> args{
          f.motorola ? "M" : "I",  std::to_string(f.width), "1000", img, "0", "12",
          std::to_string(f.header)};
      args.insert(args.end(), k.position.begin(), k.position.end());
      ViewerRun mapped;
      ViewerRun streamed;
      streamed.reads = viewer::RowReads::kWholeRows;
      for (ViewerRun* run : {&mapped, &streamed}) {
        run->window.keep_frames(true);
        script(run->window.keys(), k);
        (*run)(args);
      }
      EXPECT_EQ(mapped.status, 0);
      EXPECT_EQ(mapped.status, streamed.status);
      EXPECT_EQ(mapped.text(), streamed.text());
      EXPECT_NE(mapped.text().find("actual seek: "), std::string::npos) << mapped.text();
      EXPECT_EQ(mapped.window.keys().polls(), streamed.window.keys().polls());
      ASSERT_EQ(mapped.window.frames().size(), streamed.window.frames().size());
      for (std::size_t n = 0; n < mapped.window.frames().size(); ++n) {
        EXPECT_TRUE(mapped.window.frames()[n] == streamed.window.frames()[n]) << "frame " << n;
      }
      EXPECT_TRUE(mapped.screen.screen().pixels == streamed.screen.screen().pixels);
    }
  }
}

// The values the title shows are the samples drawn, on both paths: none
// past a short file's end, past the width, or below where a key cut the
// drawing short.
TEST(RowReads, TitleValuesAreTheSamplesDrawn) {
  TempDir dir;
  const std::string img = dir.file("partial.raw");
  // 100 whole rows of 1024 and 300 samples of row 100, behind 6 bytes.
  viewer_test::write_image(img, 1024, 100, viewer_test::hashed_sample, true, 6, 300);
  struct Case {
    int x;
    long cut_after_polls;  // -1: the drawing completes
    int rows_drawn;
  };
  for (const Case c : {Case{0, -1, 459}, Case{639, -1, 459}, Case{0, 40, 40}}) {
    for (const viewer::RowReads reads : {viewer::RowReads::kAuto, viewer::RowReads::kWholeRows}) {
      SCOPED_TRACE("x " + std::to_string(c.x) + " cut " + std::to_string(c.cut_after_polls) +
                   (reads == viewer::RowReads::kAuto ? " mapped" : " streamed"));
      display::MemoryConsole console;
      display::MemoryWindow window;
      if (c.cut_after_polls >= 0) {
        window.keys().key('-', c.cut_after_polls);
      }
      display::Display screen(console, window);
      int driver = 0;
      int mode = 0;
      screen.initgraph(&driver, &mode, "");
      viewer::OpenedImage opened = viewer::open_image(img.c_str(), reads, [] { return true; });
      ASSERT_EQ(opened.outcome, viewer::OpenedImage::Outcome::kOpen);
      viewer::Settings settings;
      settings.mode = viewer::ByteOrder::kMotorola;
      settings.width = 1024;
      settings.height = 1000;
      settings.file = "partial.raw";
      settings.header_bytes = 6;
      settings.x = c.x;
      file_pager::FilePager paged = file_pager::make_pager(screen, *opened.file, settings,
                                                           viewer::ramp_setup(0, 12, 15), 639, 479);
      viewer::Pager& pager = paged.pager;
      viewer::draw_window(pager);
      const long position = opened.file->position();
      for (int j = 0; j < 470; ++j) {
        for (int i = c.x; i < c.x + 640; ++i) {
          const bool drawn =
              j < c.rows_drawn && i < c.x + 639 && i < 1024 && (j < 100 || (j == 100 && i < 300));
          const std::optional<int> got = viewer::drawn_sample(pager, i, j);
          ASSERT_EQ(got.has_value(), drawn) << i << "," << j;
          if (drawn) {
            ASSERT_EQ(*got, viewer_test::hashed_sample(i, j)) << i << "," << j;
          }
        }
      }
      EXPECT_EQ(opened.file->position(), position);  // reading values never moves it
      if (c.x == 0 && c.rows_drawn == 459) {
        EXPECT_EQ(
            viewer::window_title(pager, display::ScreenPoint{7, 25}),
            "Morvik - partial.raw - (7, 5) = " + std::to_string(viewer_test::hashed_sample(7, 5)));
        EXPECT_EQ(viewer::window_title(pager, display::ScreenPoint{7, 19}), "Morvik - partial.raw");
        EXPECT_EQ(viewer::window_title(pager, display::ScreenPoint{639, 25}),
                  "Morvik - partial.raw");
        EXPECT_EQ(viewer::window_title(pager, std::nullopt), "Morvik - partial.raw");
        pager.crosshair = viewer::Cursor{299, 100, 10};
        EXPECT_EQ(viewer::window_title(pager, std::nullopt),
                  "Morvik - partial.raw - (299, 100) = " +
                      std::to_string(viewer_test::hashed_sample(299, 100)));
        EXPECT_EQ(
            viewer::window_title(pager, display::ScreenPoint{1, 21}),
            "Morvik - partial.raw - (1, 1) = " + std::to_string(viewer_test::hashed_sample(1, 1)));
        pager.crosshair = viewer::Cursor{300, 100, 10};  // past the partial row's end
        EXPECT_EQ(viewer::window_title(pager, display::ScreenPoint{0, 5}), "Morvik - partial.raw");
      }
    }
  }
}

// Another program cuts the file shorter while a drawing reads it: the rows
// past the new end come back empty, and the position is where whole-row
// reads would stop, instead of the process dying of the mapping's fault.
TEST(RowReads, AFileCutShorterDuringADrawingIsReadToItsNewEnd) {
  TempDir dir;
  const std::string img = dir.file("shrinking.raw");
  // Rows of 2048 samples are 4096 bytes, a page each: the cut falls on a
  // page boundary, so the rows past it are in no page of the file.
  viewer_test::write_image(img, 2048, 100, viewer_test::hashed_sample);
  viewer::OpenedImage opened =
      viewer::open_image(img.c_str(), viewer::RowReads::kAuto, [] { return true; });
  ASSERT_TRUE(opened.file->mapped());
  opened.file->seek(0);
  for (int j = 0; j < 10; ++j) {
    EXPECT_EQ(opened.file->next_row(4096, 0, 639).samples, 2048);
  }
  ASSERT_EQ(::truncate(img.c_str(), 50L * 4096), 0);
  for (int j = 10; j < 100; ++j) {
    const viewer::ImageFile::Row row = opened.file->next_row(4096, 5, 639);
    ASSERT_EQ(row.samples, j < 50 ? 2048 : 0) << j;
    if (j < 50) {
      EXPECT_EQ(viewer::decode(row.window, 0, viewer::ByteOrder::kIntel),
                viewer_test::hashed_sample(5, j));
    }
  }
  EXPECT_EQ(opened.file->position(), 50 * 4096);
  opened.file->seek(0);  // the next drawing maps what is left
  EXPECT_EQ(opened.file->next_row(4096, 0, 639).samples, 2048);
}

TEST(RowReads, RegularFilesAreMappedAndEverythingElseStreamed) {
  TempDir dir;
  const std::string img = dir.file("plain.raw");
  viewer_test::write_image(img, 4, 4, viewer_test::hashed_sample);
  const auto open = [](const std::string& name, viewer::RowReads reads) {
    return viewer::open_image(name.c_str(), reads, [] { return false; });
  };
  viewer::OpenedImage regular = open(img, viewer::RowReads::kAuto);
  ASSERT_EQ(regular.outcome, viewer::OpenedImage::Outcome::kOpen);
  EXPECT_TRUE(regular.file->mapped());
  viewer::OpenedImage forced = open(img, viewer::RowReads::kWholeRows);
  ASSERT_EQ(forced.outcome, viewer::OpenedImage::Outcome::kOpen);
  EXPECT_FALSE(forced.file->mapped());
  viewer::OpenedImage device = open("/dev/zero", viewer::RowReads::kAuto);
  ASSERT_EQ(device.outcome, viewer::OpenedImage::Outcome::kOpen);
  EXPECT_FALSE(device.file->mapped());
  EXPECT_EQ(open(dir.file("missing.raw"), viewer::RowReads::kAuto).outcome,
            viewer::OpenedImage::Outcome::kCannotOpen);
}

// Paging from the first screen to the last and back up again: what the
// viewer maps of the file, or keeps of it when it streams, stays within a
// couple of screens' worth however long the file is, and every screen still
// shows its rows.
TEST(RowReads, WhatIsHeldOfTheFileStaysWithinAFewScreens) {
  struct Case {
    int width;
    int rows;
  };
  TempDir dir;
  for (const Case c : {Case{1024, 14000}, Case{2048, 4000}, Case{100, 14000}}) {
    const std::string img = dir.file("long.raw");
    viewer_test::write_image(img, c.width, c.rows, viewer_test::hashed_sample);
    const std::size_t screen_bytes = std::size_t{459} * 2 * static_cast<std::size_t>(c.width);
    for (const viewer::RowReads reads : {viewer::RowReads::kAuto, viewer::RowReads::kWholeRows}) {
      const bool mapping = reads == viewer::RowReads::kAuto;
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.rows) +
                   (mapping ? " mapped" : " streamed"));
      display::MemoryConsole console;
      display::MemoryWindow window;
      display::Display screen(console, window);
      int driver = 0;
      int mode = 0;
      screen.initgraph(&driver, &mode, "");
      viewer::palette_setup(screen);
      screen.line(0, 19, 639, 19);
      screen.setfillstyle(0, 0);
      viewer::OpenedImage opened = viewer::open_image(img.c_str(), reads, [] { return true; });
      ASSERT_EQ(opened.outcome, viewer::OpenedImage::Outcome::kOpen);
      ASSERT_EQ(opened.file->mapped(), mapping);
      viewer::Settings settings;
      settings.width = c.width;
      settings.height = c.rows;
      settings.file = "long.raw";
      file_pager::FilePager paged = file_pager::make_pager(screen, *opened.file, settings,
                                                           viewer::ramp_setup(0, 12, 15), 639, 479);
      viewer::Pager& pager = paged.pager;
      const int screens = (c.rows + 458) / 459;
      std::string keys(static_cast<std::size_t>(screens), 'x');
      keys += std::string(static_cast<std::size_t>(screens), 'z');
      window.keys().keys(keys);  // each as the viewer waits for a key
      viewer::draw_window(pager);
      for (std::size_t n = 0; n < keys.size(); ++n) {
        ASSERT_EQ(viewer::read_key(screen), keys[n]);
        viewer::apply_page_key(pager, keys[n]);
        viewer::draw_window(pager);
        ASSERT_LE(opened.file->mapped_bytes(), 2 * screen_bytes) << "after key " << n;
        ASSERT_LE(pager.drawn.kept.size(), 2 * 639 * 459u) << "after key " << n;
        if (n == keys.size() / 2 || n == keys.size() / 2 - 1 || n == keys.size() - 1 || n == 7) {
          ASSERT_EQ(viewer_test::check_window(screen.screen().pixels.data(), 0, pager.settings.y,
                                              c.width, c.rows, viewer_test::hashed_colour),
                    "")
              << "after key " << n << " at row " << pager.settings.y;
        }
      }
      EXPECT_EQ(pager.settings.y, 0);
      // Also while a drawing was under way, and none at all for a stream.
      EXPECT_LE(opened.file->most_mapped_bytes(), 2 * screen_bytes);
      EXPECT_EQ(opened.file->most_mapped_bytes() > 0, mapping);
    }
  }
}

// A regular file that reports size 0 but holds data, as /proc files do, is
// read as a stream and shows what it holds: the same screens and report as
// a plain copy of its bytes.
TEST(RowReads, AFileThatReportsSizeZeroIsReadForWhatItHolds) {
  const std::string proc_file = "/proc/self/cmdline";
  std::string bytes;
  {
    std::FILE* in = std::fopen(proc_file.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    for (int c = 0; (c = std::fgetc(in)) != EOF;) {
      bytes.push_back(static_cast<char>(c));
    }
    std::fclose(in);
  }
  struct stat info {};
  ASSERT_EQ(::stat(proc_file.c_str(), &info), 0);
  ASSERT_EQ(info.st_size, 0);
  ASSERT_GE(bytes.size(), 16u);
  TempDir dir;
  const std::string copy = dir.file("copy.raw");
  {
    std::FILE* out = std::fopen(copy.c_str(), "wb");
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
  }
  const viewer::OpenedImage opened =
      viewer::open_image(proc_file.c_str(), viewer::RowReads::kAuto, [] { return true; });
  ASSERT_EQ(opened.outcome, viewer::OpenedImage::Outcome::kOpen);
  EXPECT_FALSE(opened.file->mapped());

  ViewerRun from_proc;
  ViewerRun from_copy;
  for (ViewerRun* run : {&from_proc, &from_copy}) {
    run->window.keep_frames(true);
    run->window.keys().key('-');
    (*run)({"I", "4", "1000", run == &from_proc ? proc_file : copy, "-32768", "16"});
  }
  EXPECT_EQ(from_proc.status, 0);
  ASSERT_EQ(from_proc.window.frames().size(), from_copy.window.frames().size());
  EXPECT_TRUE(from_proc.screen.screen().pixels == from_copy.screen.screen().pixels);
  // Something was drawn: the first row's four samples are not all black.
  const std::uint8_t* first_row = from_proc.screen.screen().pixels.data() + 20L * 640;
  EXPECT_NE(first_row[0] | first_row[1] | first_row[2] | first_row[3], 0);
  std::string report = from_proc.text();
  report.replace(report.find(proc_file), proc_file.size(), copy);
  EXPECT_EQ(report, from_copy.text());
  EXPECT_NE(report.find("actual seek: " + std::to_string(bytes.size()) + "\n"), std::string::npos)
      << report;
}

// A FIFO with no writer: the open returns at once and the wait answers the
// window until it is closed, which ends the run with the report.
TEST(RowReads, AFifoWithoutAWriterWaitsUntilTheWindowCloses) {
  TempDir dir;
  const std::string fifo = dir.file("camera.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ViewerRun run;
  run.window.keys().stop(10);  // the close button, after 10 key tests
  EXPECT_EQ(run({"I", "1024", "1000", fifo, "0", "12"}), 0);
  EXPECT_EQ(run.text().find("doesn't exist"), std::string::npos) << run.text();
  EXPECT_EQ(run.text().rfind("file=" + fifo + "\n", 0), 0u) << run.text();
  EXPECT_NE(run.text().find("x=0, y=0\nmaxx=639, maxy=479\nactual seek: -1\n"), std::string::npos)
      << run.text();
  EXPECT_GE(run.window.keys().polls(), 10);
  EXPECT_FALSE(run.window.is_open());
}

// A writer that comes later is read as a stream: the rows it sent are drawn.
TEST(RowReads, AFifoWriterThatComesLaterIsDrawn) {
  TempDir dir;
  const std::string img = dir.file("source.raw");
  viewer_test::write_image(img, 1024, 400, viewer_test::hashed_sample);
  std::vector<char> bytes(std::size_t{1024} * 2 * 400);  // fewer rows than the window
  {
    std::FILE* in = std::fopen(img.c_str(), "rb");
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), in), bytes.size());
    std::fclose(in);
  }
  const std::string fifo = dir.file("camera.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer's open waits until the viewer opens the FIFO for reading.
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
      const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (put <= 0) {
        break;
      }
      done += static_cast<std::size_t>(put);
    }
    if (fd >= 0) {
      ::close(fd);
    }
  });
  ViewerRun run;
  run.window.keys().key('-');
  run({"I", "1024", "1000", fifo, "0", "12"});
  writer.join();
  EXPECT_EQ(viewer_test::check_window(
                run.screen.screen().pixels.data(), 0, 0, 1024, 1000,
                [](int i, int j) { return j < 400 ? viewer_test::hashed_colour(i, j) : 0; }),
            "");
  EXPECT_NE(run.text().find("actual seek: -1\n"), std::string::npos) << run.text();
}

}  // namespace
