#include "camera/ccd_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "stream_fixture.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

camera::ccd_config sample_record() {
  camera::ccd_config r;
  r.Tag = 1;
  r.Longitude = -120595900;
  r.Latitude = 45595900;
  r.TimeZone = -8000000;
  r.PortAddress = 0x378;
  r.SettleDelay = 39;
  r.ConvertDelay = 89;
  r.Checksum = camera::ccd_config_checksum(r);
  return r;
}

// A fresh directory per test, removed afterwards.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ccd_config_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "ccd_info.cfg").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_bytes(const Bytes& bytes) {
    std::ofstream file(path_, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  Bytes read_bytes() {
    std::ifstream file(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  std::vector<std::string> files_in_dir() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path dir_;
  std::string path_;
};

TEST(CcdConfigChecksum, SumsWordsZeroToSixAndWraps) {
  camera::ccd_config r;
  r.Tag = 1;
  r.Longitude = 2;
  r.Latitude = 3;
  r.TimeZone = 4;
  r.PortAddress = 888;
  r.SettleDelay = 5;
  r.ConvertDelay = 6;
  r.Checksum = 12345;  // word 7 takes no part in its own sum
  EXPECT_EQ(camera::ccd_config_checksum(r), 909);

  camera::ccd_config wraps;
  wraps.Tag = -1;
  wraps.Longitude = 1;
  EXPECT_EQ(camera::ccd_config_checksum(wraps), 0);

  camera::ccd_config large;
  large.Tag = INT32_MAX;
  large.Longitude = 1;
  EXPECT_EQ(camera::ccd_config_checksum(large), INT32_MIN);
}

struct ScaleCase {
  double value;
  std::int32_t stored;
};

TEST(ScaledByMillion, TruncatesTheExtendedPrecisionProduct) {
  const ScaleCase cases[] = {
      {37.3, 37299999},  // the double below 37.3, times 10^6, truncated not rounded
      {45.5959, 45595900}, {-8.0, -8000000}, {90.0, 90000000}, {-180.0, -180000000}, {0.0, 0},
      {0.0000005, 0},      {-0.0000015, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(camera::scaled_by_million(c.value), c.stored) << c.value;
  }
}

TEST(CcdConfigAccessors, TurnTheWordsBackIntoRealsAndCounts) {
  camera::ccd_config r = sample_record();
  EXPECT_EQ(camera::ccd_config_latitude(r), 45.5959);
  EXPECT_EQ(camera::ccd_config_longitude(r), -120.5959);
  EXPECT_EQ(camera::ccd_config_timezone(r), -8.0);
  EXPECT_EQ(camera::ccd_config_port(r), 0x378);
  EXPECT_EQ(camera::ccd_config_settle_delay(r), 39);
  EXPECT_EQ(camera::ccd_config_convert_delay(r), 89);

  r.SettleDelay = 40000;     // a 16-bit count read as a signed int
  r.ConvertDelay = 0x12345;  // only the low 16 bits count
  r.PortAddress = 0x7FFF0278;
  EXPECT_EQ(camera::ccd_config_settle_delay(r), -25536);
  EXPECT_EQ(camera::ccd_config_convert_delay(r), 0x2345);
  EXPECT_EQ(camera::ccd_config_port(r), 0x0278);
}

TEST_F(ConfigFile, WritesTheThirtyTwoBytesLowByteFirst) {
  camera::ccd_config r;
  r.Tag = 1;
  r.Longitude = 2;
  r.Latitude = 3;
  r.TimeZone = 4;
  r.PortAddress = 888;
  r.SettleDelay = 5;
  r.ConvertDelay = -2;
  r.Checksum = 909;
  ASSERT_EQ(camera::ccd_config_write(r, path_.c_str()), 0);
  const Bytes expected = {1,    0, 0, 0, 2, 0, 0, 0, 3,    0,    0,    0,    4,    0, 0, 0,
                          0x78, 3, 0, 0, 5, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x8D, 3, 0, 0};
  EXPECT_EQ(read_bytes(), expected);
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"ccd_info.cfg"});
}

TEST_F(ConfigFile, ReadsBackWhatWasWritten) {
  const camera::ccd_config written = sample_record();
  ASSERT_EQ(camera::ccd_config_write(written, path_.c_str()), 0);
  camera::ccd_config read;
  camera_test::Streams io("");
  EXPECT_EQ(camera::ccd_config_read(read, path_.c_str(), io.out), 0);
  for (int n = 0; n < camera::kConfigWords; ++n) {
    EXPECT_EQ(camera::config_word(read, n), camera::config_word(written, n)) << "word " << n;
  }
  EXPECT_EQ(io.output(), "");
}

TEST_F(ConfigFile, ReplacesAnExistingFile) {
  write_bytes(Bytes(100, 0xAA));
  ASSERT_EQ(camera::ccd_config_write(sample_record(), path_.c_str()), 0);
  EXPECT_EQ(read_bytes().size(), 32u);
}

TEST_F(ConfigFile, AnyChangedByteFailsTheReadWithFourLines) {
  ASSERT_EQ(camera::ccd_config_write(sample_record(), path_.c_str()), 0);
  const Bytes good = read_bytes();
  for (std::size_t offset = 0; offset < good.size(); ++offset) {
    Bytes bad = good;
    bad[offset] ^= 0x10;
    write_bytes(bad);
    camera::ccd_config r;
    camera_test::Streams io("");
    EXPECT_EQ(camera::ccd_config_read(r, path_.c_str(), io.out), -1) << "byte " << offset;
    // The record holds the bytes as read.
    EXPECT_EQ(static_cast<std::uint8_t>(static_cast<std::uint32_t>(
                                            camera::config_word(r, static_cast<int>(offset / 4))) >>
                                        (8 * (offset % 4))),
              bad[offset]);
    const std::string text = io.output();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
  }
}

TEST_F(ConfigFile, MismatchMessageNamesTheFileAndBothSums) {
  camera::ccd_config r;
  r.Tag = 1;
  r.Longitude = 2;
  r.Latitude = 3;
  r.TimeZone = 4;
  r.PortAddress = 888;
  r.SettleDelay = 5;
  r.ConvertDelay = 6;
  r.Checksum = -1;
  ASSERT_EQ(camera::ccd_config_write(r, path_.c_str()), 0);
  camera_test::Streams io("");
  camera::ccd_config back;
  EXPECT_EQ(camera::ccd_config_read(back, path_.c_str(), io.out), -1);
  EXPECT_EQ(io.output(), "Error: reading config file '" + path_ +
                             "'.\n"
                             "       Checksums did not match.\n"
                             "       Checksum in-memory = 0x38d.\n"
                             "       Checksum from file = 0xffffffff.\n");
}

TEST_F(ConfigFile, ShortFileReadsItsMissingBytesAsFF) {
  ASSERT_EQ(camera::ccd_config_write(sample_record(), path_.c_str()), 0);
  Bytes bytes = read_bytes();
  bytes.resize(20);
  write_bytes(bytes);
  camera::ccd_config r;
  camera_test::Streams io("");
  EXPECT_EQ(camera::ccd_config_read(r, path_.c_str(), io.out), -1);
  EXPECT_EQ(r.Tag, 1);
  EXPECT_EQ(r.PortAddress, 0x378);
  EXPECT_EQ(r.SettleDelay, -1);
  EXPECT_EQ(r.ConvertDelay, -1);
  EXPECT_EQ(r.Checksum, -1);
  EXPECT_NE(io.output().find("Checksums did not match."), std::string::npos);
}

TEST_F(ConfigFile, EmptyFileFailsLikeAShortOne) {
  write_bytes({});
  camera::ccd_config r;
  camera_test::Streams io("");
  EXPECT_EQ(camera::ccd_config_read(r, path_.c_str(), io.out), -1);
  EXPECT_EQ(r.Tag, -1);
  EXPECT_NE(io.output().find("Checksum from file = 0xffffffff."), std::string::npos);
}

TEST_F(ConfigFile, LongerFileIsReadByItsFirstThirtyTwoBytes) {
  ASSERT_EQ(camera::ccd_config_write(sample_record(), path_.c_str()), 0);
  Bytes bytes = read_bytes();
  bytes.insert(bytes.end(), {9, 9, 9, 9, 9});
  write_bytes(bytes);
  camera::ccd_config r;
  camera_test::Streams io("");
  EXPECT_EQ(camera::ccd_config_read(r, path_.c_str(), io.out), 0);
  EXPECT_EQ(r.Latitude, 45595900);
  EXPECT_EQ(io.output(), "");
}

TEST_F(ConfigFile, MissingFileFailsWithoutAMessageAndLeavesTheRecord) {
  camera::ccd_config r = sample_record();
  camera_test::Streams io("");
  EXPECT_EQ(camera::ccd_config_read(r, path_.c_str(), io.out), -1);
  EXPECT_EQ(io.output(), "");
  EXPECT_EQ(r.Latitude, 45595900);
}

TEST_F(ConfigFile, TagOtherThanOneReadsWhenTheChecksumMatches) {
  camera::ccd_config r = sample_record();
  r.Tag = 7;
  r.Checksum = camera::ccd_config_checksum(r);
  ASSERT_EQ(camera::ccd_config_write(r, path_.c_str()), 0);
  camera::ccd_config back;
  camera_test::Streams io("");
  EXPECT_EQ(camera::ccd_config_read(back, path_.c_str(), io.out), 0);
  EXPECT_EQ(back.Tag, 7);
}

TEST_F(ConfigFile, WriteIntoAMissingDirectoryFails) {
  const std::string name = (dir_ / "no_such_dir" / "ccd_info.cfg").string();
  EXPECT_EQ(camera::ccd_config_write(sample_record(), name.c_str()), -1);
  EXPECT_FALSE(fs::exists(name));
}

TEST_F(ConfigFile, FailedRenameLeavesTheTargetAndNoTemporaryFile) {
  // A directory in the file's place: the record can be written beside it
  // but not renamed onto it.
  fs::create_directory(path_);
  fs::path inside = fs::path(path_) / "keep";
  std::ofstream(inside) << "x";
  EXPECT_EQ(camera::ccd_config_write(sample_record(), path_.c_str()), -1);
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_TRUE(fs::exists(inside));
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"ccd_info.cfg"});
}

TEST(CcdConfigDump, PrintsTheAddressAndEveryWordInHex) {
  camera::ccd_config r = sample_record();
  camera_test::Streams io("");
  camera::ccd_config_dump(r, io.out);
  char first[64];
  std::snprintf(first, sizeof first, "Dumping CCD config @ %x\n",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&r)));
  EXPECT_EQ(io.output(), std::string(first) +
                             "  [0] = 1\n"
                             "  [1] = f8cfda44\n"
                             "  [2] = 2b7bcfc\n"
                             "  [3] = ff85ee00\n"
                             "  [4] = 378\n"
                             "  [5] = 27\n"
                             "  [6] = 59\n"
                             "  [7] = fb0d8939\n");
}

}  // namespace
