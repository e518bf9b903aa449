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

#include "viewer/image_file.h"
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
  std::vector<char> bytes(1024 * 2 * 400);  // fewer rows than the window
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
    ::close(fd);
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
