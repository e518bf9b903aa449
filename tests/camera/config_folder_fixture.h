// A scratch folder for tests of ccd_info.cfg.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace camera_test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder per test, named after the test and removed afterwards,
// with the path of a ccd_info.cfg inside it.
class ConfigFolderTest : public ::testing::Test {
 protected:
  explicit ConfigFolderTest(const std::string& prefix) : prefix_(prefix) {}

  void SetUp() override {
    scratch_.emplace(prefix_ + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    dir_ = scratch_->path();
    path_ = (dir_ / "ccd_info.cfg").string();
  }
  void TearDown() override { scratch_.reset(); }

  void write_bytes(const Bytes& bytes) {
    std::ofstream file(path_, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path dir_;
  std::string path_;

 private:
  std::string prefix_;
  std::optional<test_support::ScratchFolder> scratch_;
};

}  // namespace camera_test
