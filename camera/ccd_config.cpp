#include "camera/ccd_config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string>

namespace camera {

namespace {

constexpr std::int32_t ccd_config::*kWordFields[kConfigWords] = {
    &ccd_config::Tag,          &ccd_config::Longitude,   &ccd_config::Latitude,
    &ccd_config::TimeZone,     &ccd_config::PortAddress, &ccd_config::SettleDelay,
    &ccd_config::ConvertDelay, &ccd_config::Checksum,
};

// The byte at `offset` of the file image: word offset / 4, low byte first.
std::uint8_t file_byte(const ccd_config& record, int offset) {
  const auto word = static_cast<std::uint32_t>(config_word(record, offset / 4));
  return static_cast<std::uint8_t>(word >> (8 * (offset % 4)));
}

void set_file_byte(ccd_config& record, int offset, std::uint8_t byte) {
  std::int32_t& word = config_word(record, offset / 4);
  const int shift = 8 * (offset % 4);
  auto bits = static_cast<std::uint32_t>(word);
  bits = (bits & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(byte) << shift);
  word = static_cast<std::int32_t>(bits);
}

// Links followed before the chain counts as a loop, as the kernel does.
constexpr int kMaxLinkHops = 40;

using FileImage = std::array<std::uint8_t, kConfigBytes>;

FileImage file_image(const ccd_config& record) {
  FileImage image{};
  for (int offset = 0; offset < kConfigBytes; ++offset) {
    image[static_cast<std::size_t>(offset)] = file_byte(record, offset);
  }
  return image;
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool write_image(int fd, const FileImage& image) {
  std::size_t done = 0;
  while (done < image.size()) {
    const ssize_t n =
        ::pwrite(fd, image.data() + done, image.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Opens `path` anew and checks that it holds exactly the 32 bytes of
// `image`: what a reader of the file will find there.
bool reads_back_as(const std::string& path, const FileImage& image) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    return false;
  }
  std::array<std::uint8_t, kConfigBytes + 1> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return false;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return got == image.size() && std::equal(image.begin(), image.end(), bytes.begin());
}

// Creates a new file beside `target` for the record to be written to first.
// The name carries the process id and a counter, and O_EXCL makes sure the
// file is ours.
int create_temporary(const std::string& target, mode_t mode, std::string& temp_name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_name = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    const int fd =
        ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

// Gives the new file the old one's owner and group, or only its group, as
// far as the process may, then its permission bits (after the owner, since
// a change of owner clears the set-id bits).
void take_identity(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // A group the user is not in is refused too; the file then stays theirs.
    [[maybe_unused]] const int group_status = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  (void)::fchmod(fd, old.st_mode & 07777);
}

// Makes a rename in `folder` durable. A folder that cannot be opened, or a
// file system with nothing to sync, leaves the rename as it stands.
bool sync_folder(const std::string& folder) {
  const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    return true;
  }
  return ::fsync(dir.get()) == 0 || errno == EINVAL || errno == EROFS;
}

// The record into the new file `fd` (named `temp_name`), which then
// replaces `target`: a reader sees the old record or the new one, never a
// mixture, whenever the run stops. On failure the new file is removed.
int replace_file(int fd, const std::string& temp_name, const std::string& target,
                 const struct stat* old, const FileImage& image) {
  if (old != nullptr) {
    take_identity(fd, *old);
  }
  bool ok = write_image(fd, image) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && reads_back_as(temp_name, image) && std::rename(temp_name.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp_name.c_str());
    return -1;
  }
  return sync_folder(folder_of(target)) ? 0 : -1;
}

// The record over the old file's own bytes, through `fd` open for writing.
// This gives up what the rename protects against (a run stopped in the
// middle of it may leave the old file's length with the new bytes), so it
// is only taken where a rename would do worse: a file with other names,
// which would go on holding the old record, and a writable file in a folder
// that takes no new file, which could not be updated at all. The bytes go
// first and the length after, so that a stop between the two leaves a file
// whose first 32 bytes are the new record.
int write_in_place(int fd, const std::string& target, const FileImage& image) {
  const bool ok = write_image(fd, image) && ::ftruncate(fd, kConfigBytes) == 0 &&
                  ::fsync(fd) == 0 && reads_back_as(target, image);
  return ok ? 0 : -1;
}

}  // namespace

std::int32_t& config_word(ccd_config& record, int n) {
  return record.*kWordFields[n];
}

std::int32_t config_word(const ccd_config& record, int n) {
  return record.*kWordFields[n];
}

std::int32_t scaled_by_million(double value) {
  const long double product = static_cast<long double>(value) * 1000000.0L;
  return static_cast<std::int32_t>(product);
}

std::int32_t ccd_config_checksum(const ccd_config& record) {
  std::uint32_t sum = 0;
  for (int n = 0; n < kConfigWords - 1; ++n) {
    sum += static_cast<std::uint32_t>(config_word(record, n));
  }
  return static_cast<std::int32_t>(sum);
}

std::optional<std::string> config_target(const char* name) {
  std::string path = name;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return path;
    }
    char link[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof link) {
      return std::nullopt;
    }
    const std::string to(link, static_cast<std::size_t>(n));
    // A relative link is relative to the folder that holds it.
    path = to[0] == '/' ? to : folder_of(path).append("/").append(to);
  }
  return std::nullopt;
}

ConfigWriteWay config_write_way(const ExistingConfig& existing, bool folder_takes_new_file) {
  if (!existing.exists) {
    return folder_takes_new_file ? ConfigWriteWay::replace : ConfigWriteWay::refuse;
  }
  if (!existing.regular || !existing.opens_for_writing) {
    return ConfigWriteWay::refuse;
  }
  if (existing.links > 1 || !folder_takes_new_file) {
    return ConfigWriteWay::in_place;
  }
  return ConfigWriteWay::replace;
}

int ccd_config_write(const ccd_config& record, const char* name) {
  const std::optional<std::string> target = config_target(name);
  if (!target) {
    return -1;
  }
  // Opening the old file for writing, without truncating it, meets the
  // same checks a truncating open would (permissions, a read-only file
  // system, a folder in its place) and changes nothing.
  const Descriptor old_file(
      ::open(target->c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  ExistingConfig existing;
  struct stat old {};
  if (old_file.get() >= 0) {
    existing.exists = true;
    existing.opens_for_writing = true;
    if (::fstat(old_file.get(), &old) == 0) {
      existing.regular = S_ISREG(old.st_mode);
      existing.links = static_cast<unsigned long>(old.st_nlink);
    }
  } else {
    existing.exists = errno != ENOENT;
  }
  ConfigWriteWay way = config_write_way(existing, true);
  std::string temp_name;
  int temp_fd = -1;
  if (way == ConfigWriteWay::replace) {
    // The new file starts with the old one's permission bits (as far as
    // the umask lets it) so that it is never readable by more people than
    // the old one was.
    temp_fd = create_temporary(*target, existing.exists ? (old.st_mode & 0777) : 0666, temp_name);
    if (temp_fd < 0) {
      way = config_write_way(existing, false);
    }
  }
  const FileImage image = file_image(record);
  switch (way) {
    case ConfigWriteWay::replace:
      return replace_file(temp_fd, temp_name, *target, existing.exists ? &old : nullptr, image);
    case ConfigWriteWay::in_place:
      return write_in_place(old_file.get(), *target, image);
    case ConfigWriteWay::refuse:
      break;
  }
  return -1;
}

ConfigFolderLock::ConfigFolderLock(const char* name) {
  const std::optional<std::string> target = config_target(name);
  if (!target) {
    return;
  }
  const int fd = ::open(folder_of(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return;
    }
  }
  folder_fd_ = fd;
}

ConfigFolderLock::~ConfigFolderLock() {
  if (folder_fd_ >= 0) {
    ::close(folder_fd_);
  }
}

int ccd_config_read(ccd_config& record, const char* name, std::FILE* out) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    return -1;
  }
  for (int offset = 0; offset < kConfigBytes; ++offset) {
    // Past the end getc gives EOF, whose low byte 0xFF is what gets stored.
    set_file_byte(record, offset, static_cast<std::uint8_t>(std::getc(file)));
  }
  std::fclose(file);
  const auto computed = static_cast<std::uint32_t>(ccd_config_checksum(record));
  const auto stored = static_cast<std::uint32_t>(record.Checksum);
  if (computed == stored) {
    return 0;
  }
  std::fprintf(out, "Error: reading config file '%s'.\n", name);
  std::fprintf(out, "       Checksums did not match.\n");
  std::fprintf(out, "       Checksum in-memory = 0x%lx.\n", static_cast<unsigned long>(computed));
  std::fprintf(out, "       Checksum from file = 0x%lx.\n", static_cast<unsigned long>(stored));
  return -1;
}

void ccd_config_dump(const ccd_config& record, std::FILE* out) {
  const auto address = reinterpret_cast<std::uintptr_t>(&record);
  std::fprintf(out, "Dumping CCD config @ %x\n", static_cast<unsigned>(address));
  for (int n = 0; n < kConfigWords; ++n) {
    std::fprintf(out, "  [%d] = %lx\n", n,
                 static_cast<unsigned long>(static_cast<std::uint32_t>(config_word(record, n))));
  }
}

double ccd_config_longitude(const ccd_config& record) {
  return static_cast<double>(record.Longitude / 1000000.0L);
}

double ccd_config_latitude(const ccd_config& record) {
  return static_cast<double>(record.Latitude / 1000000.0L);
}

double ccd_config_timezone(const ccd_config& record) {
  return static_cast<double>(record.TimeZone / 1000000.0L);
}

std::int16_t ccd_config_port(const ccd_config& record) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(record.PortAddress));
}

std::int16_t ccd_config_settle_delay(const ccd_config& record) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(record.SettleDelay));
}

std::int16_t ccd_config_convert_delay(const ccd_config& record) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(record.ConvertDelay));
}

}  // namespace camera
