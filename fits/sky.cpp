// The one file that includes wcslib. A header is parsed (wcspih), its
// non-standard forms repaired (wcsfix) and the transformation set up
// (wcsset) once per frame; each position is then one wcsp2s call.
#include "fits/sky.h"

#include <wcslib/wcs.h>
#include <wcslib/wcserr.h>
#include <wcslib/wcsfix.h>
#include <wcslib/wcshdr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fits {

namespace {

constexpr std::size_t kCard_bytes = 80;
// The most axes a position is worked out for: the scratch arrays of at()
// live on the stack.
constexpr int kMaxAxes = 9;

// The END card: the keyword END, its field padded with spaces.
bool is_end_card(std::string_view card) {
  return card.substr(0, 3) == "END" &&
         card.substr(3, 5).find_first_not_of(' ') == std::string_view::npos;
}

// The cards up to END as wcspih reads them: whole cards, each byte outside
// printable ASCII (which no WCS keyword or value holds) as a space, so that
// the parser sees every card in its place.
std::string cards_for_parser(std::string_view header, int* count) {
  std::string cards;
  cards.reserve(header.size() + kCard_bytes);
  *count = 0;
  for (std::size_t at = 0; at < header.size(); at += kCard_bytes) {
    const std::string_view card = header.substr(at, kCard_bytes);
    if (is_end_card(card)) {
      break;
    }
    const std::size_t start = cards.size();
    cards += card;
    cards.resize(start + kCard_bytes, ' ');
    for (std::size_t i = start; i < cards.size(); ++i) {
      const auto u = static_cast<unsigned char>(cards[i]);
      if (u < 0x20 || u > 0x7e) {
        cards[i] = ' ';
      }
    }
    ++*count;
  }
  return cards;
}

// NAXISn of the header, 0 where it gives none: the image's size, which
// wcsfix uses to repair a cylindrical projection whose reference point lies
// off the sky the image covers.
std::vector<int> image_axes(const std::string& cards, int naxis) {
  std::vector<int> axes(static_cast<std::size_t>(naxis), 0);
  for (std::size_t at = 0; at + kCard_bytes <= cards.size(); at += kCard_bytes) {
    const std::string_view card(cards.data() + at, kCard_bytes);
    if (card.substr(0, 5) != "NAXIS" || card.substr(8, 2) != "= ") {
      continue;
    }
    const std::string keyword(card.substr(5, 3));
    char* end = nullptr;
    const long axis = std::strtol(keyword.c_str(), &end, 10);
    if (end == keyword.c_str() || axis < 1 || axis > naxis) {
      continue;
    }
    const std::string value(card.substr(10, 20));
    const long length = std::strtol(value.c_str(), nullptr, 10);
    if (length > 0 && length <= (1L << 30)) {
      axes[static_cast<std::size_t>(axis - 1)] = static_cast<int>(length);
    }
  }
  return axes;
}

// wcslib's message as part of ours: its first letter in lower case unless
// it starts a name in capitals (CTYPE1).
std::string wcslib_why(const wcsprm& wcs, int status) {
  std::string why = wcs.err != nullptr && wcs.err->msg != nullptr && wcs.err->msg[0] != '\0'
                        ? std::string(wcs.err->msg)
                        : std::string(wcs_errmsg[status]);
  if (why.size() >= 2 && std::isupper(static_cast<unsigned char>(why[0])) != 0 &&
      std::islower(static_cast<unsigned char>(why[1])) != 0) {
    why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
  }
  return why;
}

// Whether two rows of the pixel-to-intermediate matrix, those of the
// longitude and latitude axes, fail to span a plane: the sine of the angle
// between them, from their Gram determinant |a|^2 |b|^2 - (a.b)^2, below
// 1e-6 (a pixel sheared to a line, or rounding's trace of one).
bool singular(const std::vector<double>& a, const std::vector<double>& b) {
  double aa = 0.0;
  double bb = 0.0;
  double ab = 0.0;
  for (std::size_t j = 0; j < a.size(); ++j) {
    aa += a[j] * a[j];
    bb += b[j] * b[j];
    ab += a[j] * b[j];
  }
  const double gram = aa * bb - ab * ab;
  return !std::isfinite(gram) || !(gram > 1e-12 * aa * bb);
}

CelestialSystem system_of(const wcsprm& wcs) {
  const std::string type(wcs.lngtyp);
  if (type == "RA") {
    const std::string frame(wcs.radesys);
    const bool equatorial =
        frame.empty() || frame == "ICRS" || frame == "FK5" || frame == "FK4" || frame == "FK4-NO-E";
    return equatorial ? CelestialSystem::kEquatorial : CelestialSystem::kOther;
  }
  if (type == "GLON") {
    return CelestialSystem::kGalactic;
  }
  if (type == "ELON") {
    return CelestialSystem::kEcliptic;
  }
  return CelestialSystem::kOther;
}

}  // namespace

// Every WCS wcspih found (they are freed together) and the one used.
struct Sky::Wcs {
  int count = 0;
  wcsprm* all = nullptr;
  wcsprm* used = nullptr;
  Wcs() = default;
  Wcs(const Wcs&) = delete;
  Wcs& operator=(const Wcs&) = delete;
  ~Wcs() { wcsvfree(&count, &all); }
};

Sky::Sky(std::unique_ptr<Wcs> wcs, CelestialSystem system)
    : wcs_(std::move(wcs)), system_(system) {}
Sky::Sky(Sky&& other) noexcept = default;
Sky& Sky::operator=(Sky&& other) noexcept = default;
Sky::~Sky() = default;

common::Result<std::optional<Sky>> Sky::from_header(std::string_view header) {
  int card_count = 0;
  std::string cards = cards_for_parser(header, &card_count);
  if (card_count == 0) {
    return std::optional<Sky>();
  }
  auto wcs = std::make_unique<Wcs>();
  int rejected = 0;
  const int parsed =
      wcspih(cards.data(), card_count, WCSHDR_all, 0, &rejected, &wcs->count, &wcs->all);
  if (parsed != 0) {
    return common::Error{parsed == 2 ? std::string("not enough memory to parse the header")
                                     : "wcslib cannot parse the header (status " +
                                           std::to_string(parsed) + ")"};
  }
  // The primary description, the one without a letter.
  for (int i = 0; i < wcs->count; ++i) {
    if (wcs->all[i].alt[0] == ' ' || wcs->all[i].alt[0] == '\0') {
      wcs->used = &wcs->all[i];
      break;
    }
  }
  if (wcs->used == nullptr) {
    return std::optional<Sky>();
  }
  wcsprm& w = *wcs->used;
  if (w.naxis < 2) {
    return std::optional<Sky>();
  }
  if (w.naxis > kMaxAxes) {
    return common::Error{"its WCS has " + std::to_string(w.naxis) + " axes, more than the " +
                         std::to_string(kMaxAxes) + " taken"};
  }
  // The CD matrix as given: wcsfix makes a row and column of zeros a unit
  // one, as if the header had left that axis's CD cards out.
  const int n = w.naxis;
  const bool cd = (w.altlin & 2) != 0;
  const std::vector<double> given_cd =
      cd ? std::vector<double>(w.cd, w.cd + static_cast<std::ptrdiff_t>(n) * n)
         : std::vector<double>();
  // A repair that fails leaves the rest to wcsset to accept or refuse.
  const std::vector<int> axes = image_axes(cards, w.naxis);
  const bool sized = std::all_of(axes.begin(), axes.end(), [](int n) { return n > 0; });
  std::array<int, NWCSFIX> fixes{};
  wcsfix(0, sized ? axes.data() : nullptr, &w, fixes.data());
  // wcslib's detailed message for the reason it refuses a WCS, asked for
  // here alone: wcslib 7.12 loses the memory of a message it replaces, as
  // each point off the projection would make one.
  wcserr_enable(1);
  const int set = wcsset(&w);
  wcserr_enable(0);
  if (set != 0) {
    return common::Error{wcslib_why(w, set)};
  }
  if (w.lng < 0 || w.lat < 0) {
    return std::optional<Sky>();
  }
  // The rows of the celestial axes in the pixel-to-intermediate matrix:
  // CD as given, or CDELT times PC (which wcsset has made of CROTA2 when
  // the header gave that).
  auto row = [&](int i) {
    std::vector<double> r(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      const std::size_t k =
          static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j);
      r[static_cast<std::size_t>(j)] = cd ? given_cd[k] : w.cdelt[i] * w.pc[k];
    }
    return r;
  };
  if (singular(row(w.lng), row(w.lat))) {
    const char* form = cd                    ? "CD matrix"
                       : (w.altlin & 1) != 0 ? "PC matrix with CDELT"
                       : (w.altlin & 4) != 0 ? "CDELT with CROTA"
                                             : "CDELT";
    return common::Error{std::string("its ") + form + " is singular"};
  }
  const CelestialSystem axes_system = system_of(w);
  return std::optional<Sky>(Sky(std::move(wcs), axes_system));
}

std::optional<SkyPosition> Sky::at(double x, double y) const {
  wcsprm* w = wcs_->used;
  std::array<double, kMaxAxes> pixel{};
  std::array<double, kMaxAxes> intermediate{};
  std::array<double, kMaxAxes> world{};
  pixel.fill(1.0);
  pixel[0] = x;
  pixel[1] = y;
  double phi = 0.0;
  double theta = 0.0;
  int invalid = 0;
  if (wcsp2s(w, 1, w->naxis, pixel.data(), intermediate.data(), &phi, &theta, world.data(),
             &invalid) != 0 ||
      invalid != 0) {
    return std::nullopt;
  }
  double longitude = world[static_cast<std::size_t>(w->lng)];
  const double latitude = world[static_cast<std::size_t>(w->lat)];
  if (!std::isfinite(longitude) || !std::isfinite(latitude)) {
    return std::nullopt;
  }
  longitude = std::fmod(longitude, 360.0);
  if (longitude < 0.0) {
    longitude += 360.0;
  }
  if (longitude >= 360.0) {
    longitude = 0.0;
  }
  return SkyPosition{longitude, latitude};
}

}  // namespace fits
