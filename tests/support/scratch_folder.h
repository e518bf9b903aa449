// A scratch folder for a test, a benchmark or a fuzz target: made fresh by
// mkdtemp under the temporary folder (TMPDIR, else /tmp), so its name is
// new and its mode 0700 whoever runs it, and removed with all it holds when
// the object goes. Header only, so that every build of them can use it.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace test_support {

class ScratchFolder {
 public:
  // `prefix` begins the folder's name, a '/' in it (a parameterised test's
  // name) made '_'; the random letters follow an underscore, not a dot,
  // which CFITSIO would take for a file suffix.
  explicit ScratchFolder(std::string prefix = "morvik_scratch") {
    std::replace(prefix.begin(), prefix.end(), '/', '_');
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = std::move(pattern);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace test_support
