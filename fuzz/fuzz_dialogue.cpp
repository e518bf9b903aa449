// Arbitrary standard input to the whole kaldrone run, in memory. The
// calibration is instant: the tick readings are scripted and the bursts
// return measured times. An input that ends with a line end gets the first,
// ordinary measurement; any other last byte picks one from the table, some
// of them useless (no tick seen, no difference between the passes).
//
// Every run must end, with status 0 and a ccd_info.cfg that verifies and
// holds values inside the dialogue's bounds, or with status 255, an
// "Error: " message and the file as it was before (absent, or the old
// bytes). Nothing else may be left in the folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera/kaldrone.h"
#include "camera/platform/scripted_ticks.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

// Microseconds per write with no busy-wait and with a busy-wait of 50.
struct Measured {
  double r0;
  double r50;
};

constexpr Measured kMeasured[] = {
    {1.1, 6.1},        // per_count 0.1
    {1.5, 14.0},       // per_count 0.25
    {0.0, 0.549451},   // the first pass saw no tick
    {0.0, 0.0},        // no pass saw a tick
    {2.0, 2.0},        // the busy-wait seemed to cost nothing
    {3.0, 1.0},        // the second pass seemed faster
    {100.0, 100.001},  // counts far beyond 16 bits
};

class MeasuredTimer final : public camera::BurstTimer {
 public:
  explicit MeasuredTimer(Measured m) : m_(m) {}
  double port_loop_time(std::uint16_t delay_count, std::uint16_t) override {
    return delay_count == 0 ? m_.r0 : m_.r50;
  }

 private:
  Measured m_;
};

// A valid record of another set-up, left by an earlier run.
constexpr std::uint8_t kOldFile[camera::kConfig_bytes] = {
    1,    0, 0, 0, 0x64, 0, 0, 0, 0x65, 0, 0, 0, 0x66, 0,    0, 0,
    0x78, 3, 0, 0, 10,   0, 0, 0, 20,   0, 0, 0, 0xC6, 0x04, 0, 0};

std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::int32_t word(const std::vector<std::uint8_t>& b, int n) {
  const auto i = 4 * static_cast<std::size_t>(n);
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(b[i]) | static_cast<std::uint32_t>(b[i + 1]) << 8 |
      static_cast<std::uint32_t>(b[i + 2]) << 16 | static_cast<std::uint32_t>(b[i + 3]) << 24);
}

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path dir = fuzz::scratch_dir();
  static const fs::path config = dir / "ccd_info.cfg";
  static const std::string config_name = config.string();

  for (const auto& entry : fs::directory_iterator(dir)) {
    fs::remove(entry.path());
  }
  // Odd-sized inputs find an earlier file in place.
  const bool had_old_file = size % 2 == 1;
  if (had_old_file) {
    fuzz::write_file(config_name, kOldFile, sizeof kOldFile);
  }

  std::string input(reinterpret_cast<const char*>(data), size);
  std::FILE* in =
      size == 0 ? std::fopen("/dev/null", "r") : fmemopen(input.data(), input.size(), "r");
  char* out_buffer = nullptr;
  std::size_t out_size = 0;
  std::FILE* out = open_memstream(&out_buffer, &out_size);
  FUZZ_CHECK(in != nullptr && out != nullptr);

  camera::ScriptedTicks ticks({0, 2, 10, 13});
  const unsigned pick = size == 0 || data[size - 1] == '\n' ? 0u : data[size - 1];
  MeasuredTimer timer(kMeasured[pick % std::size(kMeasured)]);
  camera::KaldroneContext context{in, out, ticks, timer, "printer port fuzz", config_name.c_str()};
  const int status = camera::run_kaldrone(context);
  std::fclose(in);
  std::fclose(out);
  const std::string text(out_buffer, out_size);
  std::free(out_buffer);

  FUZZ_CHECK(status == 0 || status == 255);
  if (status == 0) {
    const std::string done = "Program 'kaldrone' complete sucessfully\n";
    FUZZ_CHECK(text.size() >= done.size() &&
               text.compare(text.size() - done.size(), done.size(), done) == 0);
    const auto b = read_bytes(config);
    FUZZ_CHECK(b.size() == camera::kConfig_bytes);
    std::uint32_t sum = 0;
    for (int n = 0; n < 7; ++n) {
      sum += static_cast<std::uint32_t>(word(b, n));
    }
    FUZZ_CHECK(sum == static_cast<std::uint32_t>(word(b, 7)));
    FUZZ_CHECK(word(b, 0) == 1);
    FUZZ_CHECK(word(b, 1) >= -180000000 && word(b, 1) <= 180000000);  // longitude
    FUZZ_CHECK(word(b, 2) >= -90000000 && word(b, 2) <= 90000000);    // latitude
    FUZZ_CHECK(word(b, 3) >= -12000000 && word(b, 3) <= 12000000);    // time zone
    FUZZ_CHECK(word(b, 5) >= 0 && word(b, 5) <= 0xFFFF);
    FUZZ_CHECK(word(b, 6) >= 0 && word(b, 6) <= 0xFFFF);
    FUZZ_CHECK(entries(dir) == 1);
  } else {
    FUZZ_CHECK(text.find("Error: ") != std::string::npos);
    if (had_old_file) {
      const auto b = read_bytes(config);
      FUZZ_CHECK(b == std::vector<std::uint8_t>(std::begin(kOldFile), std::end(kOldFile)));
      FUZZ_CHECK(entries(dir) == 1);
    } else {
      FUZZ_CHECK(!fs::exists(config));
      FUZZ_CHECK(entries(dir) == 0);
    }
  }
  return 0;
}
