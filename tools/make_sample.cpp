// Writes a sample raw image for the viewer: rows of 16-bit signed samples,
// Motorola (high byte first) or Intel (low byte first) order, optionally
// behind a header.
//
// The default picture is a synthetic star field: a dark sky with a little
// noise, stars of many brightnesses as small Gaussian spots, and in every
// block of 1024 rows a band (rows 64 to 127) that climbs evenly from 0 to
// 4095 over every 640 columns, so that with min 0 and exp 12 the 16 grey
// steps show side by side, 40 columns each, in a window of the image. Everything comes from a fixed
// seed, so the same options always write the same bytes.
//
//   make_sample --out FILE [--width N] [--height N] [--order M|I]
//               [--pattern stars|flat] [--value V] [--header BYTES] [--fits]
//
// --fits writes a FITS primary header (2880-byte blocks of 80-character
// cards) before the data and pads the data to a whole block; FITS data is
// Motorola order, so --fits implies --order M. The frame is stored as
// cameras store their unsigned counts: BZERO = 32768, each count c (0 to
// 65535) as the signed sample c - 32768. --header writes that many zero
// bytes before the data instead.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kFitsBlock_bytes = 2880;
constexpr std::size_t kFitsCard_bytes = 80;
// A FITS frame's stored sample is its count minus this (its BZERO card).
constexpr std::int32_t kFitsZero = 32768;
// The band climbs from 0 to 4095 over this many columns (one window's
// width), then starts again.
constexpr std::size_t kBandPeriod_px = 640;

struct Options {
  std::string out;
  long width = 1024;
  long height = 4096;
  bool motorola = true;
  std::string pattern = "stars";
  long value = 0;
  long header_bytes = 0;
  bool fits = false;
};

// splitmix64: a small generator with a fixed, portable sequence.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
};

bool parse_long(const char* text, long* value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') {
    return false;
  }
  *value = v;
  return true;
}

int usage() {
  std::printf(
      "usage: make_sample --out FILE [--width N] [--height N] [--order M|I]\n"
      "                   [--pattern stars|flat] [--value V] [--header BYTES] [--fits]\n");
  return 2;
}

std::vector<std::int32_t> star_field(long width, long height) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  std::vector<std::int32_t> sky(w * h);
  Random random{0x4D6F72766B1992ull};
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      sky[y * w + x] = 400 + static_cast<std::int32_t>(random.next() % 81) - 40;
    }
  }
  const std::size_t stars = std::max<std::size_t>(1, w * h / 700);
  for (std::size_t s = 0; s < stars; ++s) {
    const double cx = random.uniform() * static_cast<double>(w);
    const double cy = random.uniform() * static_cast<double>(h);
    // Many faint stars, few bright ones.
    const double peak = 300.0 * std::pow(2.0, 7.0 * random.uniform() * random.uniform());
    const double sigma = 0.6 + 1.8 * random.uniform() * random.uniform();
    const long reach = static_cast<long>(std::ceil(3.0 * sigma));
    for (long dy = -reach; dy <= reach; ++dy) {
      for (long dx = -reach; dx <= reach; ++dx) {
        const long px = static_cast<long>(cx) + dx;
        const long py = static_cast<long>(cy) + dy;
        if (px < 0 || py < 0 || px >= width || py >= height) {
          continue;
        }
        const double ddx = static_cast<double>(px) + 0.5 - cx;
        const double ddy = static_cast<double>(py) + 0.5 - cy;
        const double v = peak * std::exp(-(ddx * ddx + ddy * ddy) / (2.0 * sigma * sigma));
        sky[static_cast<std::size_t>(py) * w + static_cast<std::size_t>(px)] +=
            static_cast<std::int32_t>(v);
      }
    }
  }
  for (std::size_t y = 0; y < h; ++y) {
    if (y % 1024 < 64 || y % 1024 >= 128) {
      continue;
    }
    for (std::size_t x = 0; x < w; ++x) {
      sky[y * w + x] = static_cast<std::int32_t>((x % kBandPeriod_px) * 4096 / kBandPeriod_px);
    }
  }
  return sky;
}

void append_card(std::string& header, const std::string& card) {
  std::string padded = card.substr(0, kFitsCard_bytes);
  padded.resize(kFitsCard_bytes, ' ');
  header += padded;
}

std::string fits_header(long width, long height) {
  char line[96];
  std::string header;
  append_card(header, "SIMPLE  =                    T");
  append_card(header, "BITPIX  =                   16");
  append_card(header, "NAXIS   =                    2");
  std::snprintf(line, sizeof line, "NAXIS1  = %20ld", width);
  append_card(header, line);
  std::snprintf(line, sizeof line, "NAXIS2  = %20ld", height);
  append_card(header, line);
  append_card(header, "BSCALE  =                    1");
  append_card(header, "BZERO   =                32768 / stored sample = count - 32768");
  append_card(header, "COMMENT   synthetic star field");
  append_card(header, "END");
  header.resize((header.size() + kFitsBlock_bytes - 1) / kFitsBlock_bytes * kFitsBlock_bytes, ' ');
  return header;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--fits") {
      o.fits = true;
    } else if (a == "--out" && has_value) {
      o.out = argv[++i];
    } else if (a == "--order" && has_value) {
      const std::string order = argv[++i];
      if (order != "M" && order != "I") {
        return usage();
      }
      o.motorola = order == "M";
    } else if (a == "--pattern" && has_value) {
      o.pattern = argv[++i];
    } else if ((a == "--width" && has_value && parse_long(argv[++i], &o.width)) ||
               (a == "--height" && has_value && parse_long(argv[++i], &o.height)) ||
               (a == "--value" && has_value && parse_long(argv[++i], &o.value)) ||
               (a == "--header" && has_value && parse_long(argv[++i], &o.header_bytes))) {
    } else {
      return usage();
    }
  }
  if (o.out.empty() || o.width <= 0 || o.height <= 0 || o.header_bytes < 0 ||
      (o.pattern != "stars" && o.pattern != "flat")) {
    return usage();
  }
  if (o.fits) {
    o.motorola = true;
  }
  std::vector<std::int32_t> samples;
  if (o.pattern == "stars") {
    samples = star_field(o.width, o.height);
  } else {
    samples.assign(static_cast<std::size_t>(o.width) * static_cast<std::size_t>(o.height),
                   static_cast<std::int32_t>(o.value));
  }
  std::vector<unsigned char> bytes;
  bytes.reserve(samples.size() * 2);
  for (std::int32_t s : samples) {
    const std::int32_t stored = o.fits ? std::clamp<std::int32_t>(s, 0, 65535) - kFitsZero : s;
    const auto v = static_cast<std::uint16_t>(std::clamp<std::int32_t>(stored, -32768, 32767));
    const auto high = static_cast<unsigned char>(v >> 8);
    const auto low = static_cast<unsigned char>(v & 0xFF);
    bytes.push_back(o.motorola ? high : low);
    bytes.push_back(o.motorola ? low : high);
  }
  std::string header = o.fits ? fits_header(o.width, o.height)
                              : std::string(static_cast<std::size_t>(o.header_bytes), '\0');
  if (o.fits) {
    bytes.resize((bytes.size() + kFitsBlock_bytes - 1) / kFitsBlock_bytes * kFitsBlock_bytes, 0);
  }
  std::FILE* f = std::fopen(o.out.c_str(), "wb");
  if (f == nullptr) {
    std::printf("make_sample: cannot write %s\n", o.out.c_str());
    return 1;
  }
  const bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
                  std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    std::printf("make_sample: cannot write %s\n", o.out.c_str());
    return 1;
  }
  return 0;
}
