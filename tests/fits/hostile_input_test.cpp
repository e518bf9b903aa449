// morvik-fits on input made to hurt it: views aimed at the frame itself or
// at special files, signals while a view is written, headers that claim
// more than the file holds, names CFITSIO would read as syntax, a FIFO, a
// decompression bomb, a standard output that fails, and names holding
// control characters. Each holds: refused at once or handled, nothing
// written but the view.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "program_runner.h"
#include "tests/support/fits_writer.h"

namespace {

using fits_test::ImageSpec;
using fits_test::Launch;
using fits_test::Outcome;
using fits_test::Scratch;

const std::string kMorvikFits = MORVIK_FITS_PATH;

Outcome morvik_fits(const Scratch& scratch, const std::vector<std::string>& args,
                    const Launch& launch = {}, const std::vector<std::string>& env = {}) {
  return fits_test::finish(fits_test::start(kMorvikFits, args, scratch.path(), env, launch), 60);
}

ImageSpec small_frame() {
  ImageSpec spec;
  spec.width = 20;
  spec.height = 10;
  spec.stored = [](long x, long y) { return static_cast<double>(x + 10 * y); };
  return spec;
}

// A float frame needing a view of 1367 x 2 samples.
ImageSpec wide_float() {
  ImageSpec spec;
  spec.bitpix = -32;
  spec.width = 4100;
  spec.height = 5;
  spec.stored = [](long x, long y) { return x * 0.5 + y; };
  return spec;
}

// A header of the given cards (after SIMPLE) and no data.
std::string header_only(const std::vector<std::string>& cards) {
  std::string text;
  const auto add = [&](const std::string& key, const std::string& value) {
    std::string c = key;
    c.resize(8, ' ');
    if (!value.empty()) {
      const std::string& v = value;
      c += "= " + std::string(v.size() < 20 ? 20 - v.size() : 0, ' ') + v;
    }
    c.resize(80, ' ');
    text += c;
  };
  add("SIMPLE", "T");
  for (std::size_t i = 0; i + 1 < cards.size(); i += 2) {
    add(cards[i], cards[i + 1]);
  }
  add("END", "");
  text.resize((text.size() + 2879) / 2880 * 2880, ' ');
  return text;
}

void write_text(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(HostileInput, TheViewMayNotBeTheInput) {
  Scratch scratch;
  std::filesystem::create_directories(scratch.file("dir"));
  const std::string path = scratch.file("dir/in.fits");
  fits_test::write_fits(path, wide_float());
  ASSERT_EQ(::link(path.c_str(), scratch.file("twin.fits").c_str()), 0);
  const std::string before = fits_test::read_file(path);
  const Launch here{scratch.path(), "", false};
  for (const auto& [view, input] :
       {std::pair<std::string, std::string>{"dir/in.fits", "dir/in.fits"},
        {"./dir/in.fits", "dir/in.fits"},
        {"twin.fits", "dir/in.fits"}}) {
    const Outcome o = morvik_fits(scratch, {"--print", "--view", view, input}, here);
    EXPECT_EQ(o.status, 1) << view;
    EXPECT_EQ(o.out, "") << view;
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): the message as it is printed
    EXPECT_EQ(o.err, "morvik-fits: " + input + ": the view " + view + " is the FITS file itself\n");
  }
  EXPECT_EQ(fits_test::read_file(path), before);
  EXPECT_EQ(scratch.list("dir").size(), 1u);
}

TEST(HostileInput, ASymlinkedViewIsWrittenThroughTheLink) {
  Scratch scratch;
  const std::string path = scratch.file("in.fits");
  fits_test::write_fits(path, wide_float());
  write_text(scratch.file("target.raw"), "old contents");
  ASSERT_EQ(::symlink("target.raw", scratch.file("v.link").c_str()), 0);
  const Outcome o = morvik_fits(scratch, {"--print", "--view", scratch.file("v.link"), path});
  EXPECT_EQ(o.status, 0) << o.err;
  struct stat link {};
  ASSERT_EQ(::lstat(scratch.file("v.link").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(fits_test::read_file(scratch.file("target.raw")).size(), 2u * 1367 * 2);
  for (const std::string& name : scratch.list("")) {
    EXPECT_EQ(name.find(".raw."), std::string::npos) << name;
    EXPECT_EQ(name.find(".link."), std::string::npos) << name;
  }
}

TEST(HostileInput, AViewOntoAFifoOrFolderIsRefused) {
  Scratch scratch;
  const std::string path = scratch.file("in.fits");
  fits_test::write_fits(path, wide_float());
  ASSERT_EQ(::mkfifo(scratch.file("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(scratch.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("fifo", scratch.file("fifo.link").c_str()), 0);
  for (const std::string name : {"fifo", "folder", "fifo.link"}) {
    const std::string target = scratch.file(name);
    const Outcome o = morvik_fits(scratch, {"--print", "--view", target, path});
    EXPECT_EQ(o.status, 1) << name;
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): the message as it is printed
    EXPECT_EQ(o.err, "morvik-fits: " + path + ": the view " + target + " is not a regular file\n");
  }
  struct stat info {};
  ASSERT_EQ(::lstat(scratch.file("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(::lstat(scratch.file("fifo.link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_TRUE(scratch.list("folder").empty());
}

// A device node of the test's own (the null device's numbers), where the
// system lets it make one.
TEST(HostileInput, AViewOntoADeviceIsRefused) {
  Scratch scratch;
  const std::string path = scratch.file("in.fits");
  fits_test::write_fits(path, wide_float());
  const std::string device = scratch.file("null");
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
  }
  const Outcome o = morvik_fits(scratch, {"--print", "--view", device, path});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "morvik-fits: " + path + ": the view " + device + " is not a regular file\n");
  struct stat info {};
  ASSERT_EQ(::lstat(device.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// Waits until the process has `path` open (it is making the view).
bool wait_until_open(pid_t pid, const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
      std::error_code ignored;
      if (std::filesystem::read_symlink(entry.path(), ignored) == path) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(HostileInput, ASignalWhileTheViewIsMadeLeavesNothingBehind) {
  Scratch scratch;
  const std::string path = scratch.file("in.fits");
  ImageSpec big;
  big.bitpix = -32;
  big.width = 4000;
  big.height = 3000;
  big.stored = [](long x, long y) { return static_cast<double>((x * 3 + y) % 1000); };
  fits_test::write_fits(path, big);
  const std::size_t full = std::size_t{2} * 2000 * 1500;
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    std::filesystem::create_directories(scratch.file("views"));
    const std::string view = scratch.file("views/v.raw");
    const fits_test::Started run =
        fits_test::start(kMorvikFits, {"--print", "--view", view, path}, scratch.path());
    ASSERT_TRUE(wait_until_open(run.pid, path));
    ::kill(run.pid, sig);
    const Outcome o = fits_test::finish(run);
    // Ended by the signal, or done before it came: either way no partial
    // file, and a view only when whole.
    EXPECT_TRUE(o.status == 128 + sig || o.status == 0) << o.status;
    for (const std::string& name : scratch.list("views")) {
      EXPECT_EQ(name, "v.raw");
      EXPECT_EQ(fits_test::read_file(view).size(), full);
    }
    std::filesystem::remove_all(scratch.file("views"));
  }
}

// The view is an ordinary file: readable by all and writable by its owner
// as the umask leaves it, not the private file a temporary one starts as.
TEST(HostileInput, TheViewFileTakesTheUmask) {
  Scratch scratch;
  const std::string path = scratch.file("in.fits");
  fits_test::write_fits(path, wide_float());
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{002}}) {
    SCOPED_TRACE(mask);
    const std::string view = scratch.file("v.raw");
    std::filesystem::remove(view);
    const mode_t before = ::umask(mask);
    const fits_test::Started run =
        fits_test::start(kMorvikFits, {"--print", "--view", view, path}, scratch.path());
    ::umask(before);
    const Outcome o = fits_test::finish(run);
    EXPECT_EQ(o.status, 0) << o.err;
    struct stat info {};
    ASSERT_EQ(::stat(view.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
  }
}

// A view cut short by the file size limit or a full file system: the
// program says so, and nothing is left of it, whole or partial.
TEST(HostileInput, AViewThatCannotBeWrittenWholeLeavesNothing) {
  Scratch scratch;
  const std::string path = scratch.file("in.fits");
  fits_test::write_fits(path, wide_float());  // a view of 5468 bytes
  std::filesystem::create_directories(scratch.file("views"));
  const std::string view = scratch.file("views/v.raw");

  // The limit as `ulimit -f 4` sets it, for the program alone; SIGXFSZ at
  // its default, which ends a process.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const fits_test::Started run =
      fits_test::start(kMorvikFits, {"--print", "--view", view, path}, scratch.path());
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  const Outcome limit = fits_test::finish(run);
  EXPECT_EQ(limit.status, 1);
  EXPECT_EQ(limit.err, "morvik-fits: " + path + ": writing the view: File too large\n");
  EXPECT_TRUE(scratch.list("views").empty());

  // A file system of one 4 KiB page, where one can be mounted.
  const std::string small = scratch.file("small");
  std::filesystem::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  const Outcome full = morvik_fits(scratch, {"--print", "--view", small + "/v.raw", path});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "morvik-fits: " + path + ": writing the view: No space left on device\n");
  EXPECT_TRUE(scratch.list("small").empty());
  EXPECT_EQ(::umount2(small.c_str(), MNT_DETACH), 0);
}

// SIGTERM arriving in the calls between the temporary file's making and its
// rename, delivered there by strace's fault injection: it ends the run, and
// leaves the view whole or nothing at all, never a partial or new file.
TEST(HostileInput, ASignalWhileTheViewIsPlacedLeavesItWholeOrNothing) {
  Scratch scratch;
  const std::string path = scratch.file("in.fits");
  fits_test::write_fits(path, wide_float());
  const std::string strace = "/usr/bin/strace";
  if (::access(strace.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "no strace (Debian's strace package)";
  }
  const Outcome probe =
      fits_test::run(strace, {"-qq", "-o", "/dev/null", "/bin/true"}, scratch.path());
  if (probe.status != 0) {
    GTEST_SKIP() << "strace cannot trace here: " << probe.err;
  }
  std::filesystem::create_directories(scratch.file("views"));
  const std::string view = scratch.file("views/v.raw");
  // A sanitized build's leak check cannot run under a tracer: it stays off
  // there, and the rest of the sanitizer's checks stay on.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string under_ptrace = std::string("ASAN_OPTIONS=") +
                                   (asan != nullptr ? std::string(asan) + ":" : "") +
                                   "detect_leaks=0";
  // The run's first write (write or pwrite64) is the view file's; rename
  // is called once, to put it in place (renameat where there is no rename).
  for (const std::string calls : {"?write,?pwrite64", "?rename,?renameat,?renameat2"}) {
    SCOPED_TRACE(calls);
    const Outcome o = fits_test::run(
        strace,
        {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
         "inject=" + calls + ":signal=TERM:when=1", kMorvikFits, "--print", "--view", view, path},
        scratch.path(), {under_ptrace});
    EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
    for (const std::string& name : scratch.list("views")) {
      EXPECT_EQ(name, "v.raw");
      EXPECT_EQ(fits_test::read_file(view).size(), 2u * 1367 * 2);
    }
    std::filesystem::remove(view);
  }
}

// A float frame of zeros, its data a hole in the file: no disk taken.
void write_sparse_frame(const std::string& path, long width, long height) {
  const std::string header = header_only({"BITPIX", "-32", "NAXIS", "2", "NAXIS1",
                                          std::to_string(width), "NAXIS2", std::to_string(height)});
  write_text(path, header);
  const long long data = (4LL * width * height + 2879) / 2880 * 2880;
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(header.size() + data)), 0);
}

// Waits until a name beginning with `prefix` is in `folder`.
bool wait_for_name(const std::string& folder, const std::string& prefix) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(HostileInput, CtrlCWhileTheViewIsMadeEndsTheRunAndRemovesTheNewFile) {
  Scratch scratch;
  const std::string path = scratch.file("mosaic.fits");
  // 2.3 GB of pixels, a while in the making even on every core.
  write_sparse_frame(path, 24000, 24000);
  std::filesystem::create_directories(scratch.file("views"));
  write_text(scratch.file("views/old.txt"), "kept");
  for (const std::string view : {"v.raw", "old.txt"}) {
    SCOPED_TRACE(view);
    const std::string before = fits_test::read_file(scratch.file("views/old.txt"));
    const fits_test::Started run = fits_test::start(
        kMorvikFits, {"--print", "--view", scratch.file("views/" + view), path}, scratch.path());
    ASSERT_TRUE(wait_for_name(scratch.file("views"), view + "."));
    ::kill(run.pid, SIGINT);
    const Outcome o = fits_test::finish(run);
    EXPECT_EQ(o.status, 130);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(scratch.list("views"), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(fits_test::read_file(scratch.file("views/old.txt")), before);
  }
}

// A run started with SIGINT ignored (a job in the background of a shell
// without job control) keeps ignoring it: the view is made and placed.
TEST(HostileInput, AnIgnoredCtrlCStaysIgnoredWhileTheViewIsMade) {
  Scratch scratch;
  const std::string path = scratch.file("mosaic.fits");
  write_sparse_frame(path, 8000, 8000);
  std::filesystem::create_directories(scratch.file("views"));
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &before), 0);
  const fits_test::Started run = fits_test::start(
      kMorvikFits, {"--print", "--view", scratch.file("views/v.raw"), path}, scratch.path());
  ::sigaction(SIGINT, &before, nullptr);
  ASSERT_TRUE(wait_for_name(scratch.file("views"), "v.raw."));
  ::kill(run.pid, SIGINT);
  const Outcome o = fits_test::finish(run);
  EXPECT_EQ(o.status, 0) << o.err;
  // Blocks of 4: 2000 x 2000 samples.
  ASSERT_EQ(scratch.list("views"), std::vector<std::string>{"v.raw"});
  EXPECT_EQ(std::filesystem::file_size(scratch.file("views/v.raw")), 2u * 2000 * 2000);
}

// Frames a million pixels wide: their views are a few kilobytes, and so is
// what reading them takes beside the program itself (the range finder once
// held a whole block row of doubles: 4 GB).
TEST(HostileInput, AMillionPixelWideFrameIsReadInBoundedMemory) {
  Scratch scratch;
  const std::string path = scratch.file("wide.fits");
  write_sparse_frame(path, 1048576, 600);
  for (const std::string range : {"--minmax", "--print"}) {
    SCOPED_TRACE(range);
    const Outcome o =
        morvik_fits(scratch, {"--print", range, "--view", scratch.file("v.raw"), path});
    EXPECT_EQ(o.status, 0) << o.err;
    // Blocks of 512: 2048 x 2 samples.
    EXPECT_EQ(fits_test::read_file(scratch.file("v.raw")),
              std::string(std::size_t{2} * 2048 * 2, '\0'));
#if defined(__SANITIZE_ADDRESS__)
    const long limit_kb = 512L * 1024;
#else
    const long limit_kb = 64L * 1024;
#endif
    EXPECT_LT(o.peak_rss_kb, limit_kb);
  }
}

// Does `work` in a child process: a child's peak memory counts what its
// parent held when it was forked, and making a large file takes a lot,
// which the allocator keeps.
void apart(const std::function<void()>& work) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      work();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A tile-compressed frame a million pixels wide, its tiles rows as wide
// (RICE, by CFITSIO: 128 times smaller, not a bomb): read in bounded
// memory too, whose sums cannot be kept a column each.
TEST(HostileInput, AMillionPixelWideCompressedFrameIsReadInBoundedMemory) {
  Scratch scratch;
  const std::string wide = scratch.file("wide.fits.fz");
  ImageSpec spec;
  spec.width = 1048576;
  spec.height = 8;
  spec.stored = [](long x, long) { return static_cast<double>(x / 512 % 100); };
  spec.tile_compressed = true;
  apart([&] { fits_test::write_fits(wide, spec); });
  const Outcome o =
      morvik_fits(scratch, {"--print", "--minmax", "--view", scratch.file("v.raw"), wide});
  EXPECT_EQ(o.status, 0) << o.err;
  // Blocks of 512, each of one value: 2048 x 1 samples, block c holding c % 100.
  std::string expected;
  for (int c = 0; c < 2048; ++c) {
    expected += '\0';
    expected += static_cast<char>(c % 100);
  }
  EXPECT_EQ(fits_test::read_file(scratch.file("v.raw")), expected);
#if defined(__SANITIZE_ADDRESS__)
  const long limit_kb = 512L * 1024;
#else
  const long limit_kb = 64L * 1024;
#endif
  EXPECT_LT(o.peak_rss_kb, limit_kb);
}

// A GZIP_1 file claiming 1048576 x 1048576 16-bit pixels in tiles of 16
// rows, every tile descriptor pointing at one gzip of 32 MB of zeros: a
// half-megabyte file that would take hours.
std::string tile_bomb() {
  constexpr long kSide = 1048576;
  constexpr long kTileRows = 16;
  constexpr long kTiles = kSide / kTileRows;
  std::vector<unsigned char> zeros(static_cast<std::size_t>(2 * kSide * kTileRows), 0);
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string gzip(deflateBound(&z, zeros.size()), '\0');
  z.next_in = zeros.data();
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(gzip.data());
  z.avail_out = static_cast<uInt>(gzip.size());
  deflate(&z, Z_FINISH);
  gzip.resize(z.total_out);
  deflateEnd(&z);
  std::string file = header_only({"BITPIX", "16", "NAXIS", "0", "EXTEND", "T"});
  std::string table = header_only({});
  // The extension's cards, after a card that is not SIMPLE.
  table = header_only({"BITPIX",   "8",
                       "NAXIS",    "2",
                       "NAXIS1",   "8",
                       "NAXIS2",   std::to_string(kTiles),
                       "PCOUNT",   std::to_string(gzip.size()),
                       "GCOUNT",   "1",
                       "TFIELDS",  "1",
                       "TTYPE1",   "'COMPRESSED_DATA'",
                       "TFORM1",   "'1PB(" + std::to_string(gzip.size()) + ")'",
                       "ZIMAGE",   "T",
                       "ZBITPIX",  "16",
                       "ZNAXIS",   "2",
                       "ZNAXIS1",  std::to_string(kSide),
                       "ZNAXIS2",  std::to_string(kSide),
                       "ZTILE1",   std::to_string(kSide),
                       "ZTILE2",   std::to_string(kTileRows),
                       "ZCMPTYPE", "'GZIP_1  '"});
  table.replace(0, 80, std::string("XTENSION= 'BINTABLE'").append(60, ' '));
  std::string data;
  for (long t = 0; t < kTiles; ++t) {
    const unsigned char descriptor[8] = {static_cast<unsigned char>(gzip.size() >> 24),
                                         static_cast<unsigned char>(gzip.size() >> 16),
                                         static_cast<unsigned char>(gzip.size() >> 8),
                                         static_cast<unsigned char>(gzip.size()),
                                         0,
                                         0,
                                         0,
                                         0};
    data.append(reinterpret_cast<const char*>(descriptor), 8);
  }
  data += gzip;
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  return file + table + data;
}

TEST(HostileInput, ATileBombIsRefusedAtOnce) {
  Scratch scratch;
  const std::string path = scratch.file("bomb.fits.fz");
  apart([&] { write_text(path, tile_bomb()); });
  const Outcome o = morvik_fits(scratch, {"--print", "--view", scratch.file("v.raw"), path});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("morvik-fits: " + path +
                       ": its tiles claim 2199023255552 bytes of "
                       "pixels, more than 1000 times the "),
            std::string::npos)
      << o.err;
  EXPECT_FALSE(std::filesystem::exists(scratch.file("v.raw")));
  EXPECT_LT(o.peak_rss_kb, 256L * 1024);
}

TEST(HostileInput, HeadersClaimingMoreThanTheFileAreRefusedAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    std::string why;
  };
  const Case cases[] = {
      {"NAXIS1 = 2^62",
       {"BITPIX", "16", "NAXIS", "2", "NAXIS1", "4611686018427387904", "NAXIS2", "1"},
       "the primary HDU: the header claims more data than any file holds"},
      {"NAXIS1 = 2^31",
       {"BITPIX", "16", "NAXIS", "2", "NAXIS1", "2147483648", "NAXIS2", "1"},
       "the primary HDU: the header claims 4294967296 bytes of data, the file holds 0 after it"},
      {"2^32 x 2^32",
       {"BITPIX", "8", "NAXIS", "2", "NAXIS1", "4294967296", "NAXIS2", "4294967296"},
       "the primary HDU: the header claims more data than any file holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const std::string path = scratch.file("claims.fits");
    write_text(path, header_only(c.cards));
    const Outcome o = morvik_fits(scratch, {"--print", path});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "morvik-fits: " + path + ": " + c.why + "\n");
    EXPECT_LT(o.peak_rss_kb, 64 * 1024);
  }
}

TEST(HostileInput, NamesAreOpenedAsTheyStand) {
  Scratch scratch;
  fits_test::write_fits(scratch.file("~t.fits"), small_frame());
  fits_test::write_fits(scratch.file("ok.fits"), small_frame());
  std::filesystem::create_directories(scratch.file("home"));
  fits_test::write_fits(scratch.file("home/x.fits"), small_frame());
  const Launch here{scratch.path(), "", false};
  const std::vector<std::string> home = {"HOME=" + scratch.file("home")};

  const Outcome tilde = morvik_fits(scratch, {"--print", "--minmax", "~t.fits"}, here, home);
  EXPECT_EQ(tilde.status, 0) << tilde.err;
  EXPECT_EQ(tilde.out, "Morvik M 20 10 '~t.fits' 0 7 2880\n");

  const Outcome home_file = morvik_fits(scratch, {"--print", "~/x.fits"}, here, home);
  EXPECT_EQ(home_file.status, 1);
  EXPECT_EQ(home_file.err, "morvik-fits: ~/x.fits: No such file or directory\n");

  // CFITSIO's output-file syntax writes nothing: there is no such file.
  const Outcome output = morvik_fits(scratch, {"--print", "ok.fits(out1.fits)"}, here);
  EXPECT_EQ(output.status, 1);
  EXPECT_EQ(output.err, "morvik-fits: ok.fits(out1.fits): No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(scratch.file("out1.fits")));
  // Nor do filters.
  const Outcome filter = morvik_fits(scratch, {"--print", "ok.fits[pix X > 3]"}, here);
  EXPECT_EQ(filter.status, 1);
  EXPECT_NE(filter.err.find("only an HDU number, a name or a name and version"), std::string::npos)
      << filter.err;
}

// A compressed 20 x 10 image (tiles of one row: 10 tiles, 10 table rows)
// with cards changed so that CFITSIO would divide by zero or allocate
// without bound.
TEST(HostileInput, CompressedImageClaimsAreRefusedBeforeCfitsioSeesThem) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> cards;  // keyword, new value
    std::string why;
  };
  const Case cases[] = {
      {{{"ZTILE1", "0"}}, "extension 1: ZTILE1 = 0, not a tile size"},
      {{{"ZTILE2", "-1"}}, "extension 1: ZTILE2 = -1, not a tile size"},
      {{{"ZNAXIS2", "100"}}, "extension 1: 100 tiles claimed, the table holds 10"},
      {{{"ZNAXIS1", "20000000"}, {"ZTILE1", "20000000"}},
       "extension 1: tiles of 20000000 pixels, above 16777216"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Scratch scratch;
    const std::string path = scratch.file("tiles.fits.fz");
    ImageSpec spec = small_frame();
    spec.tile_compressed = true;
    fits_test::write_fits(path, spec);
    std::string bytes = fits_test::read_file(path);
    for (const auto& [key, value] : c.cards) {
      std::string name = key;
      name.resize(8, ' ');
      const std::size_t card = bytes.find(name + "= ");
      ASSERT_NE(card, std::string::npos) << key;
      bytes.replace(card + 10, 20, std::string(20 - value.size(), ' ') + value);
    }
    write_text(path, bytes);
    const Outcome o = morvik_fits(scratch, {"--print", "--view", scratch.file("v.raw"), path});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "morvik-fits: " + path + ": " + c.why + "\n");
    EXPECT_FALSE(std::filesystem::exists(scratch.file("v.raw")));
  }
}

// The bytes of a compressed 20 x 10 image as small_frame() holds it, cards
// changed (keyword, new value) or, for an empty value, made a comment.
std::string compressed_frame_with(const Scratch& scratch,
                                  const std::vector<std::pair<std::string, std::string>>& cards) {
  const std::string path = scratch.file("written.fits.fz");
  ImageSpec spec = small_frame();
  spec.tile_compressed = true;
  fits_test::write_fits(path, spec);
  std::string bytes = fits_test::read_file(path);
  std::filesystem::remove(path);
  for (const auto& [key, value] : cards) {
    std::string name = key;
    name.resize(8, ' ');
    const std::size_t card = bytes.find(name + "= ");
    EXPECT_NE(card, std::string::npos) << key;
    if (card == std::string::npos) {
      continue;
    }
    if (value.empty()) {
      bytes.replace(card, 80,
                    std::string("COMMENT   (")
                        .append(key)
                        .append(" taken out)")
                        .append(80 - 11 - key.size() - 11, ' '));
    } else {
      bytes.replace(card + 10, 20, std::string(20 - value.size(), ' ') + value);
    }
  }
  return bytes;
}

// The bytes compressed as a whole by gzip (zlib's gzwrite).
void write_gzipped(const std::string& path, const std::string& bytes) {
  gzFile out = ::gzopen(path.c_str(), "wb6");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(::gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
            static_cast<int>(bytes.size()));
  ASSERT_EQ(::gzclose(out), Z_OK);
}

// Values CFITSIO reads for a tile size by truncating them to an integer
// (0.5 to 0, and then divides by it): each integer keyword the check reads
// must be written as an integer, in a file compressed as a whole too.
TEST(HostileInput, CompressedImageKeywordsMustBeIntegers) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> cards;
    std::string why;  // "" when shown
  };
  const Case cases[] = {
      {{{"ZTILE1", "0.5"}}, "extension 1: ZTILE1 = 0.5, not an integer"},
      {{{"ZTILE1", "0.0"}}, "extension 1: ZTILE1 = 0.0, not an integer"},
      {{{"ZTILE2", "1E-3"}}, "extension 1: ZTILE2 = 1E-3, not an integer"},
      {{{"ZNAXIS", "2.0"}, {"ZTILE1", "0"}}, "extension 1: ZNAXIS = 2.0, not an integer"},
      // CFITSIO's own word on an image of no columns: the header check has
      // nothing against it.
      {{{"ZNAXIS1", "0"}}, "the image is empty (0 x 10)"},
      // A tile is a row when ZTILE1 is absent: 10 tiles in 10 table rows.
      {{{"ZTILE1", ""}}, ""},
  };
  for (const Case& c : cases) {
    for (const bool gzipped : {false, true}) {
      SCOPED_TRACE(c.why + (gzipped ? " (gzipped)" : ""));
      Scratch scratch;
      const std::string bytes = compressed_frame_with(scratch, c.cards);
      const std::string path = scratch.file(gzipped ? "tiles.fits.fz.gz" : "tiles.fits.fz");
      if (gzipped) {
        write_gzipped(path, bytes);
      } else {
        write_text(path, bytes);
      }
      const std::string view = scratch.file("v.raw");
      const Outcome o = morvik_fits(scratch, {"--print", "--minmax", "--view", view, path});
      if (c.why.empty()) {
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(fits_test::read_file(view).size(), 2u * 20 * 10);
      } else {
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "morvik-fits: " + path + ": " + c.why + "\n");
        EXPECT_FALSE(std::filesystem::exists(view));
      }
    }
  }
}

// A gzip file ends in a trailer of 8 bytes: the data's CRC-32 and its
// length, both little-endian. A file whose trailer is missing or does not
// match the data is damaged, and is refused under its own name.
TEST(HostileInput, AGzipFileCutShortOrWithAWrongTrailerIsRefused) {
  Scratch scratch;
  const std::string plain = scratch.file("frame.fits");
  fits_test::write_fits(plain, small_frame());
  const std::string whole = scratch.file("whole.fits.gz");
  write_gzipped(whole, fits_test::read_file(plain));
  const std::string gz = fits_test::read_file(whole);
  ASSERT_GT(gz.size(), 100u);
  const auto flipped = [&gz](std::size_t at) {
    std::string bytes = gz;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  const std::string ends_early = "cannot decompress it: the file ends before its gzip stream does";
  struct Case {
    const char* name;
    std::string bytes;
    std::string why;  // "" when shown
  };
  const Case cases[] = {
      {"whole", gz, ""},
      {"its trailer cut off", gz.substr(0, gz.size() - 8), ends_early},
      {"the length of its trailer cut off", gz.substr(0, gz.size() - 4), ends_early},
      {"its last byte cut off", gz.substr(0, gz.size() - 1), ends_early},
      {"cut inside the compressed data", gz.substr(0, gz.size() - 40), ends_early},
      {"a wrong CRC", flipped(gz.size() - 8), "cannot decompress it: incorrect data check"},
      {"a wrong length", flipped(gz.size() - 4), "cannot decompress it: incorrect length check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.file("frame.fits.gz");
    write_text(path, c.bytes);
    const std::string view = scratch.file("v.raw");
    std::filesystem::remove(view);
    const Outcome o = morvik_fits(scratch, {"--print", "--minmax", "--view", view, path});
    if (c.why.empty()) {
      EXPECT_EQ(o.status, 0) << o.err;
      // Values 0 to 109: min 0, exp 7; a view has no header.
      const std::string line = "Morvik M 20 10 " + view + " 0 7 0\n";
      EXPECT_TRUE(o.out.ends_with("\n" + line)) << o.out;
    } else {
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, "morvik-fits: " + path + ": " + c.why + "\n");
      EXPECT_FALSE(std::filesystem::exists(view));
    }
  }
}

TEST(HostileInput, ASideAboveTheLimitIsRefused) {
  Scratch scratch;
  const std::string path = scratch.file("long.fits");
  std::string bytes =
      header_only({"BITPIX", "8", "NAXIS", "2", "NAXIS1", "2000000", "NAXIS2", "1"});
  bytes.resize(bytes.size() + 2000000 + 1920, '\0');
  write_text(path, bytes);
  const Outcome o = morvik_fits(scratch, {"--print", path});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "morvik-fits: " + path + ": 2000000 x 1: a side above the 1048576 pixels taken\n");
}

// The limit holds for the height as for the width; a side of exactly the
// limit is not refused for its size. The data is there (a sparse file), so
// that only the side can be what refuses it.
TEST(HostileInput, AHeightAboveTheLimitIsRefused) {
  Scratch scratch;
  struct Case {
    long height;
    std::string why;
  };
  const Case cases[] = {
      {1048577, "10 x 1048577: a side above the 1048576 pixels taken"},
      {1048576,
       "Morvik needs a view of it (BITPIX 8, not 16): --print needs --view VIEWFILE to write it "
       "to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const std::string path = scratch.file("tall.fits");
    write_text(path, header_only({"BITPIX", "8", "NAXIS", "2", "NAXIS1", "10", "NAXIS2",
                                  std::to_string(c.height)}));
    const long long data = 10LL * c.height;
    std::filesystem::resize_file(path, 2880 + (data + 2879) / 2880 * 2880);
    const Outcome o = morvik_fits(scratch, {"--print", path});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "morvik-fits: " + path + ": " + c.why + "\n");
  }
}

// A name that exists is the file's whole name, brackets and all, even when
// the name without them is a FITS file as well.
TEST(HostileInput, AnExistingNameWithBracketsIsOpenedAsItself) {
  Scratch scratch;
  fits_test::write_fits(scratch.file("plain.fits"), small_frame());
  std::filesystem::rename(scratch.file("plain.fits"), scratch.file("frame[1]"));
  ImageSpec other = small_frame();
  other.width = 30;
  other.in_extension = true;
  fits_test::write_fits(scratch.file("frame"), other);
  const Launch here{scratch.path(), "", false};
  const Outcome o = morvik_fits(scratch, {"--print", "--minmax", "frame[1]"}, here);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Morvik M 20 10 'frame[1]' 0 7 2880\n");
  // Where no such file exists, the brackets name the HDU.
  const Outcome hdu = morvik_fits(scratch, {"--print", "--minmax", "frame[0]"}, here);
  EXPECT_EQ(hdu.status, 1);
  EXPECT_EQ(hdu.err, "morvik-fits: frame[0]: [0] is an image with no axes, not a 2-D image\n");
}

TEST(HostileInput, AFifoIsNotAFitsFile) {
  Scratch scratch;
  const std::string fifo = scratch.file("in.fits");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const Outcome o =
      fits_test::finish(fits_test::start(kMorvikFits, {"--print", fifo}, scratch.path()), 20);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "morvik-fits: " + fifo + ": not a regular file\n");
}

TEST(HostileInput, ADecompressionBombIsRefusedWithBoundedMemory) {
  Scratch scratch;
  const std::string path = scratch.file("bomb.fits.gz");
  // 13000 x 13500 bytes of zeros: 175.5 MB of data in a file of about 200 KB.
  gzFile out = ::gzopen(path.c_str(), "wb9");
  ASSERT_NE(out, nullptr);
  const std::string header =
      header_only({"BITPIX", "8", "NAXIS", "2", "NAXIS1", "13000", "NAXIS2", "13500"});
  ::gzwrite(out, header.data(), static_cast<unsigned>(header.size()));
  const std::vector<char> zeros(1 << 20, 0);
  long long left = 13000LL * 13500;
  while (left > 0) {
    const unsigned n = static_cast<unsigned>(std::min<long long>(left, 1 << 20));
    ::gzwrite(out, zeros.data(), n);
    left -= n;
  }
  ::gzclose(out);
  const Outcome o = morvik_fits(scratch, {"--print", "--view", scratch.file("v.raw"), path});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "morvik-fits: " + path +
                       ": compressed as a whole, it holds more than 160 MB: decompress it first "
                       "(gunzip)\n");
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's shadow memory and quarantine about triple the figure
  // (500 MB seen), so there the bound only catches a gross blow-up; the
  // refusal itself is pinned by the message above.
  const long limit_kb = 1024L * 1024;
#else
  const long limit_kb = 256L * 1024;
#endif
  EXPECT_LT(o.peak_rss_kb, limit_kb);
}

TEST(HostileInput, AStandardOutputThatFailsIsAFailure) {
  Scratch scratch;
  const std::string path = scratch.file("ok.fits");
  fits_test::write_fits(path, small_frame());
  const Outcome full = morvik_fits(scratch, {"--print", path}, Launch{"", "/dev/full", false});
  EXPECT_EQ(full.status, 255);
  EXPECT_EQ(full.err, "morvik-fits: writing to standard output: No space left on device\n");
  const Outcome closed = morvik_fits(scratch, {"--print", path}, Launch{"", "", true});
  EXPECT_EQ(closed.status, 255);
  EXPECT_EQ(closed.err, "morvik-fits: writing to standard output: Bad file descriptor\n");
  const Outcome help = morvik_fits(scratch, {"--help"}, Launch{"", "/dev/full", false});
  EXPECT_EQ(help.status, 255);
}

TEST(HostileInput, ControlCharactersInNamesAreShownEscaped) {
  Scratch scratch;
  const std::string name = "a\rb\x1b[2J.fits";
  // Written under a plain name: CFITSIO would read the bracket as syntax.
  fits_test::write_fits(scratch.file("plain.fits"), small_frame());
  std::filesystem::rename(scratch.file("plain.fits"), scratch.file(name));
  const Launch here{scratch.path(), "", false};
  const Outcome o = morvik_fits(scratch, {"--print", "--minmax", name}, here);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Morvik M 20 10 $'a\\rb\\x1b[2J.fits' 0 7 2880\n");
  const Outcome missing = morvik_fits(scratch, {"--print", "x\ry'\\.fits"}, here);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "morvik-fits: $'x\\ry\\'\\\\.fits': No such file or directory\n");
}

}  // namespace
