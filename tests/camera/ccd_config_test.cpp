/*
 * Checks how the camera's record of eight 32-bit words is summed, scaled, written, read back and
 * dumped, and what is left on disk when a write goes wrong. The file tests share path_ and dir_
 * from their fixture: a test puts bytes or a record at path_, calls the camera functions on that
 * name, then compares the raw bytes and the names left in the folder. Two helpers provoke failures
 * that plain calls cannot: a forked child that writes under a file size limit, and a listener
 * thread that appends to the file just before it is read back. Tests that plant their own bytes
 * first take a good image from ccd_config_write, so the order of those steps matters.
 */
#include "camera/ccd_config.h"
#include "camera/platform/config_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "camera/config_report.h"
#include "config_folder_fixture.h"
#include "stream_fixture.h"

namespace {

namespace fs = std::filesystem;

using camera_test::Bytes;

// Angles and the time zone are stored in millionths, so 45595900 stands for 45.5959. The checksum
// must be set last, because it sums the other seven words: here 1 - 120595900 + 45595900 - 8000000
// + 888 + 39 + 89 = -82998983. A test that changes a field must compute it again if the record is
// still to read cleanly.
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

class ConfigFile : public camera_test::ConfigFolderTest {
 protected:
  ConfigFile() : ConfigFolderTest("ccd_config_test_") {}

  // Reads whatever path_ names at the moment, so a test can point path_ at a second link to
  // inspect it. A file that cannot be opened gives an empty result, the same as an empty file.
  Bytes read_bytes() {
    std::ifstream file(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  // Lists names without descending or following links, so a stray temporary file shows up beside
  // the expected ones. The order is unspecified; with more than one entry, compare through
  // sorted_names.
  std::vector<std::string> files_in_dir() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::vector<std::string> sorted_names() {
    std::vector<std::string> names = files_in_dir();
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The record with 1 + 2 + 3 + 4 + 888 + 5 + 6 = 909 would give another sum if word 7 were
// included. The other two records set just two words and rely on the rest starting at zero;
// INT32_MAX + 1 has to wrap to INT32_MIN, so the sum cannot be done in plain signed arithmetic.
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

// The double nearest 37.3 lies slightly below it. A product rounded to double would come out as
// exactly 37300000, while extended precision keeps it just under that, and truncation then gives
// 37299999. Negative values are cut toward zero too: -1.5 becomes -1, not -2.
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

  // The settle delay takes the low 16 bits as signed, so 40000 reads as 40000 - 65536 = -25536.
  // The convert delay and the port also drop their upper halves: 0x12345 gives 0x2345 and
  // 0x7FFF0278 gives 0x0278.
  r.SettleDelay = 40000;     // a 16-bit count read as a signed int
  r.ConvertDelay = 0x12345;  // only the low 16 bits count
  r.PortAddress = 0x7FFF0278;
  EXPECT_EQ(camera::ccd_config_settle_delay(r), -25536);
  EXPECT_EQ(camera::ccd_config_convert_delay(r), 0x2345);
  EXPECT_EQ(camera::ccd_config_port(r), 0x0278);
}

// Fixes the layout on disk independently of the reader: 888 is 0x378 and is stored as 78 03 00 00,
// and -2 as FE FF FF FF. The words before the checksum add up to 901, not 909, so this also shows
// that the writer stores the checksum it is given rather than correcting it or refusing the
// record.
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
  ASSERT_EQ(camera::ccd_config_write(r, path_.c_str()), std::nullopt);
  const Bytes expected = {1,    0, 0, 0, 2, 0, 0, 0, 3,    0,    0,    0,    4,    0, 0, 0,
                          0x78, 3, 0, 0, 5, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x8D, 3, 0, 0};
  EXPECT_EQ(read_bytes(), expected);
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"ccd_info.cfg"});
}

TEST_F(ConfigFile, ReadsBackWhatWasWritten) {
  const camera::ccd_config written = sample_record();
  ASSERT_EQ(camera::ccd_config_write(written, path_.c_str()), std::nullopt);
  camera::ccd_config read;
  EXPECT_EQ(camera::ccd_config_read(read, path_.c_str()), std::nullopt);
  for (int n = 0; n < camera::kConfigWords; ++n) {
    EXPECT_EQ(camera::config_word(read, n), camera::config_word(written, n)) << "word " << n;
  }
}

// The old file is longer than a record, so a writer that merely overwrote its start would leave 68
// old bytes behind and the size check would fail.
TEST_F(ConfigFile, ReplacesAnExistingFile) {
  write_bytes(Bytes(100, 0xAA));
  ASSERT_EQ(camera::ccd_config_write(sample_record(), path_.c_str()), std::nullopt);
  EXPECT_EQ(read_bytes().size(), 32u);
}

TEST_F(ConfigFile, AnyChangedByteFailsTheReadWithFourLines) {
  ASSERT_EQ(camera::ccd_config_write(sample_record(), path_.c_str()), std::nullopt);
  const Bytes good = read_bytes();
  // Flipping a single bit cannot go unnoticed: in words 0 to 6 it shifts the computed sum by a
  // power of two, which is never 0 modulo 2^32, and in word 7 it changes the stored sum instead.
  for (std::size_t offset = 0; offset < good.size(); ++offset) {
    Bytes bad = good;
    bad[offset] ^= 0x10;
    write_bytes(bad);
    camera::ccd_config r;
    const std::optional<common::Error> error = camera::ccd_config_read(r, path_.c_str());
    // The word index is offset / 4 and the byte's place in it is offset % 4, lowest byte first;
    // offset 5, for example, is bits 8 to 15 of word 1. The record is filled in even though the
    // read reports an error.
    ASSERT_TRUE(error.has_value()) << "byte " << offset;
    // The record holds the bytes as read.
    EXPECT_EQ(static_cast<std::uint8_t>(static_cast<std::uint32_t>(
                                            camera::config_word(r, static_cast<int>(offset / 4))) >>
                                        (8 * (offset % 4))),
              bad[offset]);
    const std::string& text = error->why;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
  }
}

// The in-memory sum is 909, printed as 0x38d, and the stored -1 is printed as unsigned hex. The
// whole text is compared, so wording, indentation and the final newline are all fixed here.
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
  ASSERT_EQ(camera::ccd_config_write(r, path_.c_str()), std::nullopt);
  camera::ccd_config back;
  const std::optional<common::Error> error = camera::ccd_config_read(back, path_.c_str());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->why, "Error: reading config file '" + path_ +
                            "'.\n"
                            "       Checksums did not match.\n"
                            "       Checksum in-memory = 0x38d.\n"
                            "       Checksum from file = 0xffffffff.\n");
}

// Twenty bytes hold words 0 to 4 whole. Words 5 to 7 are then filled with FF bytes and read as -1,
// and the error comes from the checksum comparison, not from a separate length check message.
TEST_F(ConfigFile, ShortFileReadsItsMissingBytesAsFF) {
  ASSERT_EQ(camera::ccd_config_write(sample_record(), path_.c_str()), std::nullopt);
  Bytes bytes = read_bytes();
  bytes.resize(20);
  write_bytes(bytes);
  camera::ccd_config r;
  const std::optional<common::Error> error = camera::ccd_config_read(r, path_.c_str());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(r.Tag, 1);
  EXPECT_EQ(r.PortAddress, 0x378);
  EXPECT_EQ(r.SettleDelay, -1);
  EXPECT_EQ(r.ConvertDelay, -1);
  EXPECT_EQ(r.Checksum, -1);
  EXPECT_NE(error->why.find("Checksums did not match."), std::string::npos);
}

// With no bytes at all the seven summed words are -1 each and add up to -7, while the stored
// checksum reads as -1. An empty file therefore still fails the comparison instead of passing as a
// consistent record.
TEST_F(ConfigFile, EmptyFileFailsLikeAShortOne) {
  write_bytes({});
  camera::ccd_config r;
  const std::optional<common::Error> error = camera::ccd_config_read(r, path_.c_str());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(r.Tag, -1);
  EXPECT_NE(error->why.find("Checksum from file = 0xffffffff."), std::string::npos);
}

TEST_F(ConfigFile, LongerFileIsReadByItsFirstThirtyTwoBytes) {
  ASSERT_EQ(camera::ccd_config_write(sample_record(), path_.c_str()), std::nullopt);
  Bytes bytes = read_bytes();
  bytes.insert(bytes.end(), {9, 9, 9, 9, 9});
  write_bytes(bytes);
  camera::ccd_config r;
  EXPECT_EQ(camera::ccd_config_read(r, path_.c_str()), std::nullopt);
  EXPECT_EQ(r.Latitude, 45595900);
}

// An absent file is told apart from a damaged one by its empty message, which leaves the wording
// to the caller. Unlike a short or damaged file, it must not touch the record passed in.
TEST_F(ConfigFile, MissingFileFailsWithoutAMessageAndLeavesTheRecord) {
  camera::ccd_config r = sample_record();
  const std::optional<common::Error> error = camera::ccd_config_read(r, path_.c_str());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->why, "");
  EXPECT_EQ(r.Latitude, 45595900);
}

// The reader judges a record by its checksum alone and hands an unexpected tag on to the caller.
// The sum has to be taken after the tag is changed, or the read would fail for the wrong reason.
TEST_F(ConfigFile, TagOtherThanOneReadsWhenTheChecksumMatches) {
  camera::ccd_config r = sample_record();
  r.Tag = 7;
  r.Checksum = camera::ccd_config_checksum(r);
  ASSERT_EQ(camera::ccd_config_write(r, path_.c_str()), std::nullopt);
  camera::ccd_config back;
  EXPECT_EQ(camera::ccd_config_read(back, path_.c_str()), std::nullopt);
  EXPECT_EQ(back.Tag, 7);
}

TEST_F(ConfigFile, WriteIntoAMissingDirectoryFails) {
  const std::string name = (dir_ / "no_such_dir" / "ccd_info.cfg").string();
  const std::optional<common::Error> error =
      camera::ccd_config_write(sample_record(), name.c_str());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->why, "cannot write " + name);
  EXPECT_FALSE(fs::exists(name));
}

TEST_F(ConfigFile, FailedRenameLeavesTheTargetAndNoTemporaryFile) {
  // A directory in the file's place: the record can be written beside it
  // but not renamed onto it.
  fs::create_directory(path_);
  // A file inside the folder shows that the failed write neither emptied nor replaced it.
  fs::path inside = fs::path(path_) / "keep";
  std::ofstream(inside) << "x";
  const std::optional<common::Error> error =
      camera::ccd_config_write(sample_record(), path_.c_str());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->why, "cannot write " + path_);
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_TRUE(fs::exists(inside));
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"ccd_info.cfg"});
}

// A missing file needs a folder that accepts new ones. An existing file with one link is replaced
// if the folder allows it and otherwise overwritten in place. With two or more links it is
// overwritten in place even when the folder would take a new file, since a replacement would leave
// the other names on the old data. Anything that is not a regular file, or does not open for
// writing, is refused.
TEST(ConfigWriteWay, RefusesWhatMayNotBeWrittenAndKeepsOtherNamesInPlace) {
  using camera::ConfigWriteWay;
  const struct {
    camera::ExistingConfig existing;
    bool folder_takes_new_file;
    ConfigWriteWay way;
  } cases[] = {
      {{false, false, false, 0}, true, ConfigWriteWay::kReplace},
      {{false, false, false, 0}, false, ConfigWriteWay::kRefuse},
      {{true, true, true, 1}, true, ConfigWriteWay::kReplace},
      {{true, true, true, 1}, false, ConfigWriteWay::kInPlace},
      {{true, true, true, 2}, true, ConfigWriteWay::kInPlace},
      {{true, true, true, 3}, false, ConfigWriteWay::kInPlace},
      {{true, true, false, 1}, true, ConfigWriteWay::kRefuse},  // write-protected
      {{true, true, false, 2}, false, ConfigWriteWay::kRefuse},
      {{true, false, true, 1}, true, ConfigWriteWay::kRefuse},   // a device, a pipe
      {{true, false, false, 0}, true, ConfigWriteWay::kRefuse},  // a folder
  };
  for (const auto& c : cases) {
    EXPECT_EQ(camera::config_write_way(c.existing, c.folder_takes_new_file), c.way)
        << c.existing.exists << c.existing.regular << c.existing.opens_for_writing
        << c.existing.links << c.folder_takes_new_file;
  }
}

// The chain mixes a relative link, resolved from the folder that holds it, with an absolute one,
// and ends at a file that does not exist. A missing end is thus a valid target, as is a plain
// missing name. A link to itself must end in an error rather than endless following.
TEST_F(ConfigFile, TargetFollowsEveryLinkToTheEnd) {
  const std::string camera_dir = (dir_ / "camera").string();
  fs::create_directory(camera_dir);
  fs::create_symlink("camera/link.cfg", path_);                                // relative to dir_
  fs::create_symlink(dir_ / "camera" / "real.cfg", camera_dir + "/link.cfg");  // absolute
  EXPECT_EQ(*camera::config_target(path_.c_str()), (dir_ / "camera" / "real.cfg").string());
  EXPECT_EQ(*camera::config_target((dir_ / "plain.cfg").string().c_str()),
            (dir_ / "plain.cfg").string());

  const std::string loop = (dir_ / "loop.cfg").string();
  fs::create_symlink("loop.cfg", loop);
  const common::Result<std::string> looped = camera::config_target(loop.c_str());
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(looped.error().why, "the links from " + loop + " form a loop");
}

TEST_F(ConfigFile, WriteKeepsTheModeAndUpdatesEveryHardLink) {
  write_bytes(Bytes(32, 0xAA));
  ::chmod(path_.c_str(), 0600);
  const std::string other = (dir_ / "other.cfg").string();
  fs::create_hard_link(path_, other);
  const camera::ccd_config r = sample_record();
  ASSERT_EQ(camera::ccd_config_write(r, path_.c_str()), std::nullopt);
  const Bytes first = read_bytes();
  // read_bytes follows path_, so pointing it at the second name checks that both names show the
  // new bytes. The link count of 2 then confirms that they are still one file.
  path_ = other;
  EXPECT_EQ(read_bytes(), first);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(fs::hard_link_count(other), 2u);

  // With the second name gone, the file is replaced and keeps its mode.
  fs::remove(other);
  // The file now has a single link, so the writer takes the replacing way. The mode must be
  // carried over to the new file explicitly, or 0600 could be widened to the default for new
  // files.
  path_ = (dir_ / "ccd_info.cfg").string();
  ASSERT_EQ(camera::ccd_config_write(r, path_.c_str()), std::nullopt);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"ccd_info.cfg"});
}

TEST_F(ConfigFile, FolderLockMakesOtherRunsWaitAndLeavesNoFile) {
  const std::string camera_dir = (dir_ / "camera").string();
  fs::create_directory(camera_dir);
  fs::create_symlink("camera/real.cfg", path_);
  // Another run's attempt, on the folder the file's links lead to.
  auto other_run_may_lock = [&] {
    // A flock lock belongs to the open file description, so opening the folder afresh conflicts
    // with a lock held elsewhere in this same process, just as another process would. LOCK_NB
    // makes the attempt fail at once instead of hanging the test, and closing the descriptor
    // releases a lock that was obtained.
    const int fd = ::open(camera_dir.c_str(), O_RDONLY | O_DIRECTORY);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
  };
  {
    // The lock is taken on the camera folder, where the link leads, not on the folder that holds
    // the link. It is confined to this block so that its destructor releases it before the next
    // attempt.
    const camera::ConfigFolderLock lock(path_.c_str());
    EXPECT_TRUE(lock.held());
    EXPECT_FALSE(other_run_may_lock());
    // Writing and reading back while the lock is held.
    ASSERT_EQ(camera::ccd_config_write(sample_record(), path_.c_str()), std::nullopt);
  }
  EXPECT_TRUE(other_run_may_lock());
  std::vector<std::string> names = files_in_dir();
  std::sort(names.begin(), names.end());
  // The lock sits on the folder itself, so no lock file may appear in either folder. The link must
  // also survive the write, with the record landing in the file it points to.
  EXPECT_EQ(names, std::vector<std::string>({"camera", "ccd_info.cfg"}));
  EXPECT_TRUE(fs::is_symlink(path_));
  std::vector<std::string> in_camera;
  for (const auto& entry : fs::directory_iterator(camera_dir)) {
    in_camera.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(in_camera, std::vector<std::string>{"real.cfg"});

  const camera::ConfigFolderLock nowhere((dir_ / "missing" / "ccd_info.cfg").string().c_str());
  EXPECT_FALSE(nowhere.held());
}

// The other record has a matching checksum, so only the comparison with the expected record can
// reject it. Passing nullptr turns that comparison off and the same file is accepted.
TEST_F(ConfigFile, ReadBackFailsOnAnotherValidRecord) {
  const camera::ccd_config written = sample_record();
  camera::ccd_config other = written;
  other.Latitude += 1;
  other.Checksum = camera::ccd_config_checksum(other);
  ASSERT_EQ(camera::ccd_config_write(other, path_.c_str()), std::nullopt);
  camera::ccd_config back;
  const std::optional<common::Error> error =
      camera::read_back_config(back, path_.c_str(), &written);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->why, "Error: reading config file\n");
  EXPECT_EQ(back, other);  // the record holds what was read

  EXPECT_EQ(camera::read_back_config(back, path_.c_str(), nullptr), std::nullopt);
}

TEST_F(ConfigFile, ReadBackSaysTheReadersLinesThenItsOwn) {
  camera::ccd_config damaged = sample_record();
  damaged.Checksum = 0x10;
  ASSERT_EQ(camera::ccd_config_write(damaged, path_.c_str()), std::nullopt);
  camera::ccd_config back;
  const std::optional<common::Error> mismatch =
      camera::read_back_config(back, path_.c_str(), nullptr);
  ASSERT_TRUE(mismatch.has_value());
  const std::string sum = "Checksum from file = 0x10.\n";
  const std::string last = "Error: reading config file\n";
  // The reader's lines must come first and the caller's line last. For the missing file below the
  // reader has no text to give, so the final line stands alone.
  EXPECT_EQ(mismatch->why.rfind("Error: reading config file '" + path_ + "'.\n", 0), 0u);
  EXPECT_EQ(mismatch->why.substr(mismatch->why.size() - sum.size() - last.size()), sum + last);

  fs::remove(path_);
  const std::optional<common::Error> missing =
      camera::read_back_config(back, path_.c_str(), nullptr);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->why, last);
}

TEST_F(ConfigFile, ReadBackForTheWriterRefusesBytesPastTheRecord) {
  // Bytes another process appends after the write: the reader of an existing
  // file (no record expected) takes the first 32 bytes, the writer's check
  // takes the file only as it wrote it.
  const camera::ccd_config written = sample_record();
  const struct {
    const char* label;
    std::size_t extra_bytes;
    bool refused;
  } cases[] = {
      {"exactly the record", 0, false}, {"one byte more", 1, true}, {"a second record", 32, true}};
  for (const auto& c : cases) {
    // Written anew for each case, because the previous case left its extra bytes in the file.
    ASSERT_EQ(camera::ccd_config_write(written, path_.c_str()), std::nullopt);
    const Bytes record = read_bytes();
    Bytes longer = record;
    longer.insert(longer.end(), c.extra_bytes, 0x5A);
    write_bytes(longer);
    camera::ccd_config back;
    const std::optional<common::Error> error =
        camera::read_back_config(back, path_.c_str(), &written);
    EXPECT_EQ(error.has_value(), c.refused) << c.label;
    if (error) {
      EXPECT_EQ(error->why, "Error: reading config file\n") << c.label;
    }
    EXPECT_EQ(read_bytes(), longer) << c.label << ": the check changes nothing";

    // Without an expected record the extra bytes are tolerated and the first 32 still decide,
    // which matches how an existing file is read.
    EXPECT_EQ(camera::read_back_config(back, path_.c_str(), nullptr), std::nullopt) << c.label;
    EXPECT_EQ(back, written) << c.label;
  }
}

// The folder's names after a failed write: the file, and its second name
// where it has one.
std::vector<std::string> expected_names(bool second_link) {
  // The names are given in sorted order, because the result is compared with sorted_names.
  if (second_link) {
    return {"ccd_info.cfg", "other.cfg"};
  }
  return {"ccd_info.cfg"};
}

// A child process writes `record` to `path` with its files limited to
// `limit_bytes` and SIGXFSZ at its default action (which ends a process
// whose write meets the limit); gives the child's wait status. The child
// exits 0 when the write succeeded and 3 when it failed.
int write_under_size_limit(const camera::ccd_config& record, const std::string& path,
                           rlim_t limit_bytes) {
  // The limit is set in a child because it lasts as long as the process, and an unprivileged
  // process cannot raise a lowered hard limit again. The child leaves through _exit, so it runs
  // none of the test program's exit handlers and flushes none of its inherited buffers.
  const pid_t child = ::fork();
  if (child == 0) {
    const struct rlimit limit { limit_bytes, limit_bytes };
    // The default action is restored in case the signal was being ignored on entry. The writer
    // then has to cope with SIGXFSZ itself, or the child dies and never reaches its exit code.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || std::signal(SIGXFSZ, SIG_DFL) == SIG_ERR) {
      ::_exit(4);
    }
    ::_exit(camera::ccd_config_write(record, path.c_str()) ? 3 : 0);
  }
  // If the fork fails this stays -1, which WIFEXITED does not take for a normal exit, so the
  // caller's check fails rather than passing by accident. The loop repeats a wait that a signal
  // interrupted.
  int status = -1;
  while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST_F(ConfigFile, WriteThatComesUpShortPutsTheOldBytesBack) {
  // The bytes run from 0xC0 to 0xDF with no repeats, so a restored byte in the wrong place shows
  // as well as a missing one.
  Bytes old_record(32);
  for (std::size_t i = 0; i < old_record.size(); ++i) {
    old_record[i] = static_cast<std::uint8_t>(0xC0 + i);
  }
  Bytes with_tail = old_record;
  with_tail.insert(with_tail.end(), {'t', 'a', 'i', 'l'});
  const Bytes short_file(old_record.begin(), old_record.begin() + 10);
  // A limit of 16 lets through half of the 32-byte record. In the 10-byte case the file may have
  // grown and must be cut back; in the 32- and 36-byte cases it must not have been shortened
  // first, since under the limit it could not be extended again. A limit of 0 fails before any
  // byte is stored.
  const struct {
    const char* label;
    Bytes old;
    bool second_link;  // written in place, not replaced
    rlim_t limit_bytes;
  } cases[] = {
      {"in place, limit 16", old_record, true, 16},
      {"in place, limit 16, a longer file", with_tail, true, 16},
      {"in place, limit 16, a 10-byte file", short_file, true, 16},
      {"in place, limit 0", old_record, true, 0},
      {"replaced, limit 16", old_record, false, 16},
  };
  const std::string other = (dir_ / "other.cfg").string();
  for (const auto& c : cases) {
    // Dropping the second name first brings path_ back to a single link, so the replacing case is
    // not pushed into writing in place by an earlier case.
    fs::remove(other);
    write_bytes(c.old);
    if (c.second_link) {
      fs::create_hard_link(path_, other);
    }
    const int status = write_under_size_limit(sample_record(), path_, c.limit_bytes);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3)
        << c.label << ": the write fails, the process lives on (wait status " << status << ")";
    EXPECT_EQ(read_bytes(), c.old) << c.label << ": the old bytes, and only them";
    EXPECT_EQ(sorted_names(), expected_names(c.second_link)) << c.label;
    if (c.second_link) {
      EXPECT_TRUE(fs::equivalent(path_, other)) << c.label << ": still one file";
    }
  }
}

// Appends to a file of `folder` the first time it is opened holding exactly
// `image`: another process that adds to the record between its write and
// its read-back. Opens are held (fanotify permission events, which need
// CAP_SYS_ADMIN) until the appending is done, so the read-back sees it.
class AppenderAtReadBack {
 public:
  AppenderAtReadBack(const std::string& folder, Bytes image) : image_(std::move(image)) {
    // Permission events require the content class. Event descriptors are opened for reading and
    // writing, so the listener can append through them without opening the file itself, which
    // would wait on its own answer.
    notify_fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDWR | O_LARGEFILE);
    if (notify_fd_ < 0) {
      why_not_ = std::string("fanotify_init: ") + std::strerror(errno);
      return;
    }
    // The event-on-child flag extends the mark from the folder to opens of the files directly in
    // it. If marking fails, the descriptor stays open until stop closes it.
    if (::fanotify_mark(notify_fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                        folder.c_str()) != 0) {
      why_not_ = std::string("fanotify_mark: ") + std::strerror(errno);
      return;
    }
    // Started in the constructor body, after the mark is in place and the members are initialised;
    // the atomics are declared after the thread, so starting it in its initialiser would let
    // listen read them too early.
    listener_ = std::thread([this] { listen(); });
  }
  ~AppenderAtReadBack() { stop(); }
  AppenderAtReadBack(const AppenderAtReadBack&) = delete;
  AppenderAtReadBack& operator=(const AppenderAtReadBack&) = delete;

  // Empty when the appender is listening; otherwise why it cannot.
  const std::string& why_not() const { return why_not_; }
  bool appended() const { return appended_; }

  // Lets every held open go on and stops listening.
  void stop() {
    // The thread is joined before the descriptor is closed, so it never polls a closed or reused
    // number. A second call does nothing, which lets a test stop early and the destructor stop
    // again.
    stopping_ = true;
    if (listener_.joinable()) {
      listener_.join();
    }
    if (notify_fd_ >= 0) {
      ::close(notify_fd_);
      notify_fd_ = -1;
    }
  }

 private:
  void listen() {
    while (!stopping_) {
      struct pollfd ready {
        notify_fd_, POLLIN, 0
      };
      // The 20 ms timeout bounds how long the loop takes to notice stopping_ when no file is being
      // opened.
      if (::poll(&ready, 1, 20) <= 0) {
        continue;
      }
      alignas(fanotify_event_metadata) char buffer[4096];
      const ssize_t got = ::read(notify_fd_, buffer, sizeof buffer);
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      // A failed read gives -1, which FAN_EVENT_OK rejects, so the loop body is skipped.
      // FAN_EVENT_NEXT also reduces left by the length of the event it passes.
      for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->fd >= 0) {
          // The append must come before the answer, as the opener stays blocked until then. The
          // answer names the event by its descriptor, so that is closed last.
          append_if_it_holds_the_image(event->fd);
          const fanotify_response allow{event->fd, FAN_ALLOW};
          [[maybe_unused]] const ssize_t said = ::write(notify_fd_, &allow, sizeof allow);
          ::close(event->fd);
        }
      }
    }
  }

  void append_if_it_holds_the_image(int fd) {
    // One byte more than the image is asked for, so a longer file cannot pass as a match: with a
    // 32-byte image, a 36-byte file fills all 33 bytes and compares unequal.
    Bytes held(image_.size() + 1);
    const ssize_t n = ::pread(fd, held.data(), held.size(), 0);
    held.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (!appended_ && held == image_) {
      const char more[] = "more";
      // Four bytes are written, leaving out the terminating NUL, and the flag is set only if all
      // of them went in. It also prevents a second append when the file is opened again.
      appended_ = ::pwrite(fd, more, 4, static_cast<off_t>(image_.size())) == 4;
    }
  }

  Bytes image_;
  int notify_fd_ = -1;
  std::string why_not_;
  std::thread listener_;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> appended_ = false;
};

TEST_F(ConfigFile, ReadBackRefusesAFileAppendedToAfterTheWrite) {
  const camera::ccd_config record = sample_record();
  ASSERT_EQ(camera::ccd_config_write(record, path_.c_str()), std::nullopt);
  const Bytes image = read_bytes();
  // The old bytes differ from the image, so opens before the new record is in place pass through
  // without an append.
  Bytes old_record(32, 0x11);
  const std::string other = (dir_ / "other.cfg").string();
  for (const bool second_link : {true, false}) {
    const char* label = second_link ? "in place" : "replaced";
    fs::remove(other);
    write_bytes(old_record);
    if (second_link) {
      fs::create_hard_link(path_, other);
    }
    AppenderAtReadBack appender(dir_.string(), image);
    if (!appender.why_not().empty()) {
      GTEST_SKIP() << "no process can be made to append at the read-back: " << appender.why_not();
    }
    const std::optional<common::Error> error = camera::ccd_config_write(record, path_.c_str());
    // Stopped before the checks, so that the opens made by read_bytes are not held and the
    // appended flag is final.
    appender.stop();
    ASSERT_TRUE(appender.appended()) << label << ": the file was appended to";
    EXPECT_TRUE(error.has_value()) << label;
    EXPECT_EQ(read_bytes(), old_record) << label << ": the old record back, as long as it was";
    EXPECT_EQ(sorted_names(), expected_names(second_link)) << label;
  }
}

TEST(CcdConfigDump, PrintsTheAddressAndEveryWordInHex) {
  camera::ccd_config r = sample_record();
  camera_test::Streams io("");
  camera::ccd_config_dump(r, io.out);
  char first[64];
  // The address is cut to its low 32 bits, the same way on a 64-bit build, so the expected line is
  // formed from the record's real address at run time. Negative words print in two's complement:
  // -8000000 is ff85ee00.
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
