#include "ccdinfo/ccdinfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "config_folder_fixture.h"
#include "stream_fixture.h"

namespace {

namespace fs = std::filesystem;

using camera_test::Bytes;

// Latitude 45.5959, longitude -120.5959, time zone -8, port 0x378, counts 39
// and 89, checksum 0xfb0d8939.
const Bytes kValid = {0x01, 0x00, 0x00, 0x00, 0x44, 0xDA, 0xCF, 0xF8, 0xFC, 0xBC, 0xB7,
                      0x02, 0x00, 0xEE, 0x85, 0xFF, 0x78, 0x03, 0x00, 0x00, 0x27, 0x00,
                      0x00, 0x00, 0x59, 0x00, 0x00, 0x00, 0x39, 0x89, 0x0D, 0xFB};

const char* const kSettings =
    "Config file Settings\n"
    "  Latitude     : 45.595900\n"
    "  Longitude    : -120.595900\n"
    "  TimeZone     : -8.000000\n"
    "  SettleDelay  : 39\n"
    "  ConvertDelay : 89\n"
    "  Port address : 0x378\n";

class Ccdinfo : public camera_test::ConfigFolderTest {
 protected:
  Ccdinfo() : ConfigFolderTest("ccdinfo_test_") {}

  struct Result {
    int status;       // cppcheck-suppress unusedStructMember ; the tests read all three
    std::string out;  // cppcheck-suppress unusedStructMember ; the tests read all three
    std::string err;  // cppcheck-suppress unusedStructMember ; the tests read all three
  };

  static Result run(const std::vector<std::string>& args) {
    camera_test::Streams io("");
    camera_test::Streams err_io("");
    const int status = ccdinfo::run_ccdinfo(args, io.out, err_io.out);
    return {status, io.output(), err_io.output()};
  }
};

TEST_F(Ccdinfo, ShowsTheFileAsKaldroneReadsItBack) {
  Bytes damaged = kValid;
  damaged[8] ^= 0x01;  // latitude one off: the sums differ by one
  const Bytes shorter(kValid.begin(), kValid.begin() + 20);
  Bytes longer = kValid;
  longer.push_back(0x00);
  const struct {
    const char* what;
    std::optional<Bytes> file;  // none: no file at all
    int status;
    std::string out;
  } cases[] = {
      {"valid", kValid, 0, kSettings},
      {"longer, valid first 32 bytes", longer, 0, kSettings},
      {"damaged", damaged, 255,
       "Error: reading config file '" + path_ +
           "'.\n"
           "       Checksums did not match.\n"
           "       Checksum in-memory = 0xfb0d893a.\n"
           "       Checksum from file = 0xfb0d8939.\n"
           "Error: reading config file\n"},
      // The missing bytes read as 0xFF: the checksum word is 0xffffffff.
      {"short", shorter, 255,
       "Error: reading config file '" + path_ +
           "'.\n"
           "       Checksums did not match.\n"
           "       Checksum in-memory = 0xfb0d88b7.\n"
           "       Checksum from file = 0xffffffff.\n"
           "Error: reading config file\n"},
      {"missing", std::nullopt, 255, "Error: reading config file\n"},
  };
  for (const auto& c : cases) {
    fs::remove(path_);
    if (c.file) {
      write_bytes(*c.file);
    }
    const Result r = run({path_});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
}

TEST_F(Ccdinfo, RefusesWhatIsNotARegularFileWithoutReadingIt) {
  // A FIFO with no writer would hold a reader for ever; /dev/zero would read
  // as a record of zeros, whose checksum matches.
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& name :
       {dir_.string(), std::string("/dev/zero"), std::string("/dev/null"), fifo}) {
    const Result r = run({name});
    EXPECT_EQ(r.status, 255) << name;
    EXPECT_EQ(r.out, "Error: reading config file\n") << name;
    EXPECT_EQ(r.err, "") << name;
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(Ccdinfo, DumpAddsTheEightWords) {
  write_bytes(kValid);
  const Result r = run({"--dump", path_});
  EXPECT_EQ(r.status, 0);
  const std::string words =
      "  [0] = 1\n"
      "  [1] = f8cfda44\n"
      "  [2] = 2b7bcfc\n"
      "  [3] = ff85ee00\n"
      "  [4] = 378\n"
      "  [5] = 27\n"
      "  [6] = 59\n"
      "  [7] = fb0d8939\n";
  const std::string head = std::string(kSettings) + "Dumping CCD config @ ";
  ASSERT_EQ(r.out.substr(0, head.size()), head);
  // The address line gives where the record lies in memory, then the words.
  const std::string rest = r.out.substr(head.size());
  const auto line_end = rest.find('\n');
  ASSERT_NE(line_end, std::string::npos);
  EXPECT_EQ(rest.find_first_not_of("0123456789abcdef"), line_end);
  EXPECT_EQ(rest.substr(line_end + 1), words);
  // The file's name may follow the option, or come first.
  EXPECT_EQ(run({path_, "--dump"}).out.substr(0, head.size()), head);
}

TEST_F(Ccdinfo, CommandLineErrorsGoToStandardErrorWithStatusTwo) {
  const std::string usage = ccdinfo::kUsage;
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--dmp"}, "ccdinfo: unknown option '--dmp'\n" + usage},
      {{"-d", "ccd_info.cfg"}, "ccdinfo: unknown option '-d'\n" + usage},
      {{"a.cfg", "b.cfg"}, "ccdinfo: more than one file given\n" + usage},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(Ccdinfo, HelpAndFileNamesThatLookLikeOptions) {
  const Result help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, ccdinfo::kUsage);
  EXPECT_EQ(help.err, "");

  path_ = (dir_ / "--dump").string();
  write_bytes(kValid);
  // A lone "-" is a file's name, as "--" makes "--dump" one.
  path_ = (dir_ / "-").string();
  write_bytes(kValid);
  fs::current_path(dir_);
  const Result r = run({"--", "--dump"});
  const Result dash = run({"-"});
  fs::current_path(fs::temp_directory_path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kSettings);
  EXPECT_EQ(dash.status, 0);
  EXPECT_EQ(dash.out, kSettings);
  EXPECT_EQ(dash.err, "");
}

}  // namespace
