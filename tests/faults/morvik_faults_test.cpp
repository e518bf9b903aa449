// Faults in the viewer's file and command line, run in-process on the
// in-memory screen: files that are too short, not files or not readable,
// images taller than their file, and numbers at the edges of their types.
// Each run must end with its documented status and message, and the screen
// must show exactly what the file holds at the final position, nothing
// stale and nothing outside the window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "viewer/display/display.h"
#include "viewer/display/memory_driver.h"
#include "viewer/morvik.h"

namespace {

namespace fs = std::filesystem;

constexpr int kW = display::kScreenWidth_px;
constexpr int kH = display::kScreenHeight_px;
constexpr int kTop = 20;

class Folder {
 public:
  Folder()
      : scratch_("morvik_faults_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
  std::string file(const std::string& name) const { return scratch_.file(name); }

 private:
  test_support::ScratchFolder scratch_;
};

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

// `rows` rows of `width` Intel-order samples 0..4095 that differ from
// pixel to pixel, after `header` bytes of 0xA5.
std::vector<std::uint8_t> image(int width, int rows, int header = 0) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(header), 0xA5);
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < width; ++i) {
      const int v = (i * 37 + j * 101 + 5) % 4096;
      b.push_back(static_cast<std::uint8_t>(v & 0xFF));
      b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  }
  return b;
}

struct ViewerRun {
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen{console, window};
  int status = -1;

  int operator()(std::vector<std::string> args, const std::string& keys) {
    window.keys().keys(keys).stop();
    console.keys().keys(keys).stop();
    args.insert(args.begin(), "Morvik");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    status = viewer::morvik_main(static_cast<int>(args.size()), argv.data(), screen);
    return status;
  }
  const std::string& text() const { return console.text(); }
  int px(int x, int y) const { return display::pixel_at(screen.screen(), x, y); }
};

// What the window must show at (x, y) of an Intel-order image of `width` x
// `height` with `header` bytes, drawn with min 0, exp 12 from `file`: the
// colour of each sample the file holds, 0 where it holds none. Returns ""
// or the first difference.
std::string window_difference(const ViewerRun& run, const std::vector<std::uint8_t>& file,
                              int width, int height, long header, int x, int y) {
  for (int sx = 0; sx < kW; ++sx) {
    if (run.px(sx, 19) != 15) {
      return "separator broken at column " + std::to_string(sx);
    }
    for (int sy : {16, 17, 18, kH - 1}) {
      if (run.px(sx, sy) != 0) {
        return "pixel (" + std::to_string(sx) + ", " + std::to_string(sy) + ") drawn";
      }
    }
  }
  for (int sy = kTop; sy < kH - 1; ++sy) {
    for (int sx = 0; sx < kW; ++sx) {
      const long long i = static_cast<long long>(x) + sx;
      const long long j = static_cast<long long>(y) + sy - kTop;
      const long long at = header + 2 * (j * width + i);
      int expected = 0;
      if (sx < kW - 1 && i < width && j < height && at + 2 <= static_cast<long long>(file.size())) {
        const int sample = static_cast<std::int16_t>(file[at] | file[at + 1] << 8);
        expected = sample < 0 ? 0 : sample >= 4096 ? 15 : sample >> 8;
      }
      if (run.px(sx, sy) != expected) {
        return "pixel (" + std::to_string(sx) + ", " + std::to_string(sy) + ") is " +
               std::to_string(run.px(sx, sy)) + ", not " + std::to_string(expected);
      }
    }
  }
  return "";
}

TEST(MorvikFaults, FileShorterThanItsHeaderShowsAnEmptyWindow) {
  Folder folder;
  const std::string path = folder.file("short.raw");
  const auto bytes = image(4, 1);  // 8 bytes
  write_bytes(path, bytes);
  ViewerRun run;
  EXPECT_EQ(run({"I", "4", "10", path, "0", "12", "100"}, "-"), 0);
  EXPECT_EQ(window_difference(run, bytes, 4, 10, 100, 0, 0), "");
  EXPECT_NE(run.text().find("actual seek: 100\n"), std::string::npos) << run.text();
  EXPECT_FALSE(run.screen.in_graphics_mode());
}

TEST(MorvikFaults, ImageFarTallerThanItsFileLeavesNoStalePixels) {
  // Three rows in the file of an image said to be 30000 rows tall: the
  // first window shows them, the next page down has no data at all and
  // must be clear, and so must the page after the last full one.
  Folder folder;
  const std::string path = folder.file("tall.raw");
  const auto bytes = image(700, 3);
  write_bytes(path, bytes);
  ViewerRun run;
  run.window.keep_frames(true);
  EXPECT_EQ(run({"I", "700", "30000", path, "0", "12"}, "xd-"), 0);
  ASSERT_GE(run.window.frames().size(), 3u);
  EXPECT_EQ(window_difference(run, bytes, 700, 30000, 0, 639, 459), "");
  EXPECT_NE(run.text().find("x=639, y=459\n"), std::string::npos) << run.text();
  // The first frame, before the page down, had the three rows and no more.
  const auto& first = run.window.frames()[0];
  const auto at = [&](int sx, int sy) { return first[static_cast<std::size_t>(sy) * kW + sx]; };
  for (int sx : {1, 300, 638}) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(at(sx, kTop + j), ((sx * 37 + j * 101 + 5) % 4096) >> 8) << sx << ", " << j;
    }
    EXPECT_EQ(at(sx, kTop + 3), 0);
  }
}

TEST(MorvikFaults, ShortLastRowDrawsOnlyWhatTheFileHolds) {
  Folder folder;
  const std::string path = folder.file("cut.raw");
  auto bytes = image(50, 4);
  bytes.resize(bytes.size() - 41);  // the last row loses 20 samples and a half
  write_bytes(path, bytes);
  ViewerRun run;
  EXPECT_EQ(run({"M", "50", "4", path, "0", "12"}, "-"), 0);
  // Read in Motorola order here, so compare against the same file
  // swapped into Intel order.
  std::vector<std::uint8_t> intel = bytes;
  for (std::size_t k = 0; k + 1 < intel.size(); k += 2) {
    std::swap(intel[k], intel[k + 1]);
  }
  EXPECT_EQ(window_difference(run, intel, 50, 4, 0, 0, 0), "");
}

TEST(MorvikFaults, MissingFileIsReportedAfterGraphicsClose) {
  Folder folder;
  const std::string path = folder.file("none.raw");
  ViewerRun run;
  EXPECT_EQ(run({"I", "8", "8", path, "0", "12"}, "-"), 0);
  EXPECT_NE(run.text().find("Error: file " + path + " doesn't exist.\n"), std::string::npos);
  EXPECT_FALSE(run.screen.in_graphics_mode());
  EXPECT_EQ(run.window.close_count(), 1);
}

// A folder named as the image cannot be read as one; the viewer says so as
// it does for a missing file, rather than show an empty window.
TEST(MorvikFaults, FolderGivenAsTheFileIsReported) {
  Folder folder;
  const std::string path = folder.file("images");
  fs::create_directory(path);
  ViewerRun run;
  EXPECT_EQ(run({"I", "8", "8", path, "0", "12"}, "-"), 0);
  EXPECT_NE(run.text().find("Error: file " + path + " doesn't exist.\n"), std::string::npos)
      << run.text();
  EXPECT_EQ(run.text().find("Version of"), std::string::npos) << run.text();
  EXPECT_FALSE(run.screen.in_graphics_mode());
  // Nothing of it reaches the screen either.
  EXPECT_EQ(window_difference(run, {}, 8, 8, 0, 0, 0), "") << run.text();
}

TEST(MorvikFaults, UnreadableFileIsReported) {
  Folder folder;
  const std::string path = folder.file("secret.raw");
  write_bytes(path, image(8, 8));
  ::chmod(path.c_str(), 0);
  // Root reads any file, so the viewer runs as nobody in a child then.
  const bool as_root = ::geteuid() == 0;
  const pid_t child = as_root ? ::fork() : 0;
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (as_root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(3);
    }
    ViewerRun run;
    run({"I", "8", "8", path, "0", "12"}, "-");
    const bool reported =
        run.text().find("Error: file " + path + " doesn't exist.\n") != std::string::npos;
    const bool ok = run.status == 0 && reported && !run.screen.in_graphics_mode() &&
                    run.window.close_count() == 1;
    if (as_root) {
      ::_exit(ok ? 0 : 1);
    }
    EXPECT_TRUE(ok) << run.text();
    return;
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus));
  ASSERT_NE(WEXITSTATUS(wstatus), 3) << "cannot become nobody";
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "the unreadable file was not reported";
}

// Command lines with numbers at the edges of their types. `message` is
// what must be printed (empty: the image is shown and the report printed);
// for shown images `x` and `y` are where the window ends up after `keys`.
struct EdgeCase {
  const char* what;               // cppcheck-suppress unusedStructMember ; names the test case
  std::vector<std::string> args;  // "@" stands for the image file
  const char* keys;
  const char* message;
  int width = 0;
  int height = 0;
  long header = 0;
  int x = 0;
  int y = 0;
};

class MorvikEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(MorvikEdges, EndCleanly) {
  const EdgeCase& c = GetParam();
  Folder folder;
  const std::string path = folder.file("edge.raw");
  const auto bytes = image(64, 16);  // as 64 samples a row
  write_bytes(path, bytes);
  std::vector<std::string> args = c.args;
  for (auto& a : args) {
    if (a == "@") {
      a = path;
    }
  }
  ViewerRun run;
  EXPECT_EQ(run(args, c.keys), 0) << run.text();
  EXPECT_FALSE(run.screen.in_graphics_mode());
  if (*c.message != '\0') {
    EXPECT_NE(run.text().find(c.message), std::string::npos) << run.text();
    EXPECT_EQ(run.text().find("Version of"), std::string::npos);
    // A rejection before graphics never opens the screen; one after leaves
    // only the start-up separator line.
    for (int sy = kTop; sy < kH; ++sy) {
      for (int sx = 0; sx < kW; ++sx) {
        ASSERT_EQ(run.px(sx, sy), 0) << sx << ", " << sy;
      }
    }
    return;
  }
  const std::string where = "x=" + std::to_string(c.x) + ", y=" + std::to_string(c.y) + "\n";
  EXPECT_NE(run.text().find(where), std::string::npos) << run.text();
  // The file is read as `width` samples a row from here on.
  EXPECT_EQ(window_difference(run, bytes, c.width, c.height, c.header, c.x, c.y), "");
}

// 2^16 + 64 = 65600 keeps 64; 40000 reads as -25536.
INSTANTIATE_TEST_SUITE_P(
    Numbers, MorvikEdges,
    ::testing::Values(
        EdgeCase{"widest", {"I", "2048", "8", "@", "0", "12"}, "-", "", 2048, 8, 0, 0, 0},
        EdgeCase{"too wide", {"I", "2049", "8", "@", "0", "12"}, "", "Error: size X too large.\n"},
        EdgeCase{
            "width 32767", {"I", "32767", "8", "@", "0", "12"}, "", "Error: size X too large.\n"},
        EdgeCase{
            "width wraps to 64", {"I", "65600", "16", "@", "0", "12"}, "-", "", 64, 16, 0, 0, 0},
        EdgeCase{"width 40000 wraps negative",
                 {"I", "40000", "8", "@", "0", "12"},
                 "",
                 "Error: x too big.\n"},
        EdgeCase{"width 0", {"I", "0", "8", "@", "0", "12"}, "", "Error: x too big.\n"},
        EdgeCase{"width -1, x -2", {"I", "-1", "8", "@", "0", "12", "-2", "0"}, "", "Error: "},
        EdgeCase{"width -32768, x -32768",
                 {"I", "-32768", "8", "@", "0", "12", "-32768", "0"},
                 "",
                 "Error: "},
        EdgeCase{
            "last column", {"I", "64", "16", "@", "0", "12", "63", "0"}, "-", "", 64, 16, 0, 63, 0},
        EdgeCase{
            "x = width", {"I", "64", "16", "@", "0", "12", "64", "0"}, "", "Error: x too big.\n"},
        EdgeCase{"negative x", {"I", "64", "16", "@", "0", "12", "-1", "0"}, "", "Error: "},
        EdgeCase{"negative y", {"I", "64", "16", "@", "0", "12", "0", "-1"}, "", "Error: "},
        EdgeCase{"y at the top of int",
                 {"I", "64", "32767", "@", "0", "12", "0", "32767"},
                 "x-",
                 "",
                 64,
                 32767,
                 0,
                 0,
                 32767},
        EdgeCase{"page down near the top of int",
                 {"I", "64", "32767", "@", "0", "12", "0", "32300"},
                 "xx-",
                 "",
                 64,
                 32767,
                 0,
                 0,
                 32759},
        EdgeCase{
            "height -32768", {"I", "64", "-32768", "@", "0", "12"}, "x-", "", 64, -32768, 0, 0, 0},
        EdgeCase{"height 0", {"I", "64", "0", "@", "0", "12"}, "x-", "", 64, 0, 0, 0, 0},
        EdgeCase{"header past the file",
                 {"I", "64", "16", "@", "0", "12", "32767"},
                 "-",
                 "",
                 64,
                 16,
                 32767,
                 0,
                 0},
        EdgeCase{"header 32768 is not negative",
                 {"I", "64", "16", "@", "0", "12", "32768"},
                 "-",
                 "",
                 64,
                 16,
                 32768,
                 0,
                 0},
        EdgeCase{"header 65535",
                 {"I", "64", "16", "@", "0", "12", "65535", "0", "0"},
                 "-",
                 "",
                 64,
                 16,
                 65535,
                 0,
                 0},
        EdgeCase{"header 65536 wraps to 0",
                 {"I", "64", "16", "@", "0", "12", "65536", "0", "0"},
                 "-",
                 "",
                 64,
                 16,
                 0,
                 0,
                 0},
        EdgeCase{"header 2 shifts by a sample",
                 {"I", "64", "16", "@", "0", "12", "2"},
                 "-",
                 "",
                 64,
                 16,
                 2,
                 0,
                 0},
        EdgeCase{"exp 3", {"I", "64", "16", "@", "0", "3"}, "", "Error: exp too high: 3\n"},
        EdgeCase{"exp -3", {"I", "64", "16", "@", "0", "-3"}, "", "Error: exp too high: 3\n"},
        EdgeCase{"exp 0", {"I", "64", "16", "@", "0", "0"}, "", "Error: exp too high: 0\n"},
        EdgeCase{"exp -32768", {"I", "64", "16", "@", "0", "-32768"}, "", "Error: exp too high: "},
        EdgeCase{"exp 32767", {"I", "64", "16", "@", "0", "32767"}, "", "Error: exp too high: "},
        EdgeCase{"overflowing numbers",
                 {"I", "99999999999999999999", "8", "@", "0", "12"},
                 "",
                 "Error: "},
        EdgeCase{"junk numbers", {"I", "abc", "8", "@", "0", "12"}, "", "Error: x too big.\n"}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p != '\0'; ++p) {
        const char ch = *p;
        name += (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
                    ? ch
                    : '_';
      }
      return name;
    });

// The ramp's bounds at the edges of int: min and exp that reach or pass
// 32767 must not crash, and every pixel stays a colour 0..15.
TEST(MorvikFaults, RampAtTheEdgesOfInt) {
  Folder folder;
  const std::string path = folder.file("ramp.raw");
  std::vector<std::uint8_t> bytes;
  for (int v : {-32768, -1, 0, 1, 32766, 32767, 100, -100}) {
    bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  write_bytes(path, bytes);
  for (const char* min : {"-32768", "32767", "30000", "0"}) {
    for (const char* exp : {"4", "15", "16", "-4", "-15", "-16", "17"}) {
      ViewerRun run;
      EXPECT_EQ(run({"I", "8", "1", path, min, exp}, "-"), 0) << min << " " << exp;
      EXPECT_FALSE(run.screen.in_graphics_mode());
      for (const std::uint8_t c : run.screen.screen().pixels) {
        ASSERT_LE(c, 15) << min << " " << exp;
      }
    }
  }
}

}  // namespace
