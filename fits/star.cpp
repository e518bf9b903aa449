// The star measurement. Within the box, pixel (i, j) is centred at (i, j)
// and covers the square [i - 0.5, i + 0.5] x [j - 0.5, j + 0.5]; FITS pixel
// numbers are the box's coordinates plus its origin.
//
// The steps, each on the pixels that are not blank:
// - the brightest pixel within 10 pixels of the point;
// - the flux-weighted centroid within the inner radius of the star's own
//   pixels (those above 3 background sigma over the background that join
//   the brightest pixel), moved until it stays put;
// - the background: the median of the annulus from the inner radius to 1.5
//   times it around the centroid, clipped at 3 sigma until nothing more is
//   clipped, at most 10 rounds;
// - the half-flux diameter: each pixel's flux above the background spread
//   evenly over its square, the circle about the centroid holding half of
//   what the inner radius holds, its radius found by bisection with the
//   exact area of each square inside the circle;
// - the inner radius then 3 times the half-flux radius (at least 8 pixels)
//   and the three steps again until it settles;
// - the FWHM from a least-squares fit of a round Gaussian integrated over
//   each pixel's square (see fit_gaussian), only for a centrally peaked star;
// - SNR = flux / sqrt(flux / gain + area x sigma_bg^2).
#include "fits/star.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <vector>

namespace fits {

namespace {

constexpr double kSearchRadius_px = 10.0;
constexpr double kLeastInnerRadius_px = 8.0;
// The largest inner radius: with its annulus (1.5 times as far) and the
// search radius it stays within kStarBoxHalf_px of the point.
constexpr double kMostInnerRadius_px = 44.0;
constexpr double kOuterPerInner = 1.5;
constexpr double kInnerPerHalfFluxRadius = 3.0;
constexpr double kClipSigmas = 3.0;
constexpr int kClipRounds = 10;
constexpr double kDetectionSigmas = 5.0;
constexpr double kCentroidSigmas = 3.0;
constexpr int kRadiusRounds = 10;
// 2 sqrt(2 ln 2): a Gaussian's FWHM in its sigmas.
constexpr double kFwhmPerSigma = 2.3548200450309493;
// A star is centrally peaked when the pixels within a pixel of its centroid
// reach this much of its brightest pixel (above the background); the middle
// of a defocused ring is far below it.
constexpr double kCentralPeakFraction = 0.5;

struct Point {
  double x = 0.0;
  double y = 0.0;
};

// The box's pixels as doubles, NaN for blanks.
template <typename Sample>
class Pixels {
 public:
  explicit Pixels(const SampleBox<Sample>& box) : box_(box) {}
  [[nodiscard]] long width() const { return box_.width; }
  [[nodiscard]] long height() const { return box_.height; }
  [[nodiscard]] double at(long i, long j) const {
    return static_cast<double>(box_.samples[j * box_.stride + i]);
  }

  // Calls visit(i, j, value) for each pixel that is not blank whose centre
  // lies within `radius` of c.
  template <typename Visit>
  void within(Point c, double radius, Visit visit) const {
    const long j0 = std::max(0L, static_cast<long>(std::ceil(c.y - radius)));
    const long j1 = std::min(height() - 1, static_cast<long>(std::floor(c.y + radius)));
    const long i0 = std::max(0L, static_cast<long>(std::ceil(c.x - radius)));
    const long i1 = std::min(width() - 1, static_cast<long>(std::floor(c.x + radius)));
    const double r2 = radius * radius;
    for (long j = j0; j <= j1; ++j) {
      const double dy = static_cast<double>(j) - c.y;
      for (long i = i0; i <= i1; ++i) {
        const double dx = static_cast<double>(i) - c.x;
        if (dx * dx + dy * dy > r2) {
          continue;
        }
        const double v = at(i, j);
        if (!std::isnan(v)) {
          visit(i, j, v);
        }
      }
    }
  }

 private:
  SampleBox<Sample> box_;
};

struct Brightest {
  long i = 0;
  long j = 0;
  double value = 0.0;
};

template <typename Sample>
std::optional<Brightest> brightest_near(const Pixels<Sample>& pixels, Point point) {
  std::optional<Brightest> best;
  pixels.within(point, kSearchRadius_px, [&](long i, long j, double v) {
    if (!best || v > best->value) {
      best = Brightest{i, j, v};
    }
  });
  return best;
}

struct Background {
  double level = 0.0;
  double sigma = 0.0;
};

double median_of(std::vector<double>* values) {
  auto& v = *values;
  const std::size_t half = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half), v.end());
  const double upper = v[half];
  if (v.size() % 2 == 1) {
    return upper;
  }
  return 0.5 *
         (upper + *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half)));
}

// The median and standard deviation of the annulus's pixels, clipped at
// 3 sigma about the median until a round clips nothing.
template <typename Sample>
std::optional<Background> background_around(const Pixels<Sample>& pixels, Point c, double inner,
                                            double outer) {
  std::vector<double> values;
  const double inner2 = inner * inner;
  pixels.within(c, outer, [&](long i, long j, double v) {
    const double dx = static_cast<double>(i) - c.x;
    const double dy = static_cast<double>(j) - c.y;
    if (dx * dx + dy * dy >= inner2) {
      values.push_back(v);
    }
  });
  if (values.empty()) {
    return std::nullopt;
  }
  Background bg;
  std::vector<double> scratch;
  for (int round = 0; round < kClipRounds; ++round) {
    scratch = values;
    bg.level = median_of(&scratch);
    const double mean =
        std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    double squares = 0.0;
    for (const double v : values) {
      squares += (v - mean) * (v - mean);
    }
    bg.sigma = std::sqrt(squares / static_cast<double>(values.size()));
    const double limit = kClipSigmas * bg.sigma;
    const auto kept = std::remove_if(values.begin(), values.end(),
                                     [&](double v) { return std::abs(v - bg.level) > limit; });
    if (kept == values.end()) {
      break;
    }
    values.erase(kept, values.end());
    if (values.empty()) {
      break;
    }
  }
  return bg;
}

// A pixel of the star, weighed by how far it stands above the floor.
struct Lit {
  long i = 0;
  long j = 0;
  double weight = 0.0;
};

// The star's own pixels: those that stand above `floor` and join the
// seed (the brightest pixel) through such pixels or blanks, side or corner,
// within `radius` of c. The floor is kCentroidSigmas background sigma above the
// background, so that the sky's noise, which puts half the pixels of any
// circle above the background, weighs nothing; and a neighbour, however
// near, is not the star unless its light runs into the star's. Weighed from
// the background over the whole circle, the noise of a faint star's circle
// outweighs the star and a neighbour's light pulls at it, and the circle,
// following its centroid, wanders off the star onto its brighter
// neighbours.
template <typename Sample>
std::vector<Lit> star_pixels(const Pixels<Sample>& pixels, const Brightest& seed, Point c,
                             double floor, double radius) {
  std::vector<Lit> lit;
  if (!(seed.value > floor)) {
    return lit;
  }
  const long width = pixels.width();
  std::vector<unsigned char> seen(static_cast<std::size_t>(width * pixels.height()), 0);
  const double r2 = radius * radius;
  const auto take = [&](long i, long j) {
    if (i < 0 || j < 0 || i >= width || j >= pixels.height()) {
      return;
    }
    unsigned char& mark = seen[static_cast<std::size_t>(j * width + i)];
    if (mark != 0) {
      return;
    }
    mark = 1;
    const double dx = static_cast<double>(i) - c.x;
    const double dy = static_cast<double>(j) - c.y;
    if (dx * dx + dy * dy > r2) {
      return;
    }
    // A blank pixel weighs nothing but joins what lies on either side of
    // it: a blank column through a star leaves one star.
    const double v = pixels.at(i, j);
    if (std::isnan(v)) {
      lit.push_back(Lit{i, j, 0.0});
    } else if (v > floor) {
      lit.push_back(Lit{i, j, v - floor});
    }
  };
  take(seed.i, seed.j);
  for (std::size_t next = 0; next < lit.size(); ++next) {
    const long i = lit[next].i;
    const long j = lit[next].j;
    for (long dj = -1; dj <= 1; ++dj) {
      for (long di = -1; di <= 1; ++di) {
        take(i + di, j + dj);
      }
    }
  }
  return lit;
}

// The weighted centroid of the star's pixels within `radius`, the circle
// following it until it moves less than 1e-6 pixel.
Point centroid_of(const std::vector<Lit>& lit, Point start, double radius) {
  Point c = start;
  const double r2 = radius * radius;
  for (int round = 0; round < 50; ++round) {
    double sum = 0.0;
    double sum_x = 0.0;
    double sum_y = 0.0;
    for (const Lit& p : lit) {
      const double dx = static_cast<double>(p.i) - c.x;
      const double dy = static_cast<double>(p.j) - c.y;
      if (dx * dx + dy * dy <= r2) {
        sum += p.weight;
        sum_x += p.weight * static_cast<double>(p.i);
        sum_y += p.weight * static_cast<double>(p.j);
      }
    }
    if (!(sum > 0.0)) {
      return c;
    }
    const Point next{sum_x / sum, sum_y / sum};
    const double moved = std::hypot(next.x - c.x, next.y - c.y);
    c = next;
    if (moved < 1e-6) {
      break;
    }
  }
  return c;
}

// The exact area of a pixel's square inside a circle of radius r about the
// centroid. For x, y >= 0 the circle's area within [0, x] x [0, y] is the
// integral over [0, a], a = min(x, r), of min(y, sqrt(r^2 - t^2)): y a where
// the circle's crossing of height y, c = sqrt(r^2 - y^2), lies beyond a;
// otherwise y c + C(a) - C(c), C(t) being the integral of sqrt(r^2 - s^2)
// over [0, t]. With the signs of x and y that area is oriented, and a
// square's area is the sum over its four corners with alternating signs.
// a and C(a) depend on the corner's column edge alone, c and C(c) on its row
// edge alone, so they are worked out once an edge for each radius.
double chord_integral(double t, double r) {
  if (!(r > 0.0)) {
    return 0.0;
  }
  const double s = std::sqrt(std::max(r * r - t * t, 0.0));
  return 0.5 * (t * s + r * r * std::asin(std::min(t / r, 1.0)));
}

// What an edge of the pixel grid contributes at one radius.
struct Edge {
  double at = 0.0;     // its offset from the centroid
  double reach = 0.0;  // a for a column edge, c for a row edge
  double chord = 0.0;  // C(reach)
};

double oriented_area(const Edge& column, const Edge& row) {
  const double y = std::abs(row.at);
  const double area =
      column.reach <= row.reach ? y * column.reach : y * row.reach + column.chord - row.chord;
  return (column.at < 0.0) == (row.at < 0.0) ? area : -area;
}

// The pixels a circle about the centroid may cover, each with the nearest
// and farthest points of its square from the centroid.
struct Cell {
  long column = 0;  // its left edge among the window's column edges
  long row = 0;     // its lower edge among the window's row edges
  double flux = 0.0;
  double near2 = 0.0;
  double far2 = 0.0;
};

struct Enclosed {
  double flux = 0.0;
  double area = 0.0;
};

class Cells {
 public:
  template <typename Sample>
  Cells(const Pixels<Sample>& pixels, Point c, double level, double radius) {
    // A square reaches the circle when its centre is within radius + sqrt(1/2).
    const double reach = radius + 0.7072;
    const long i0 = std::max(0L, static_cast<long>(std::ceil(c.x - reach)));
    const long j0 = std::max(0L, static_cast<long>(std::ceil(c.y - reach)));
    const long i1 = std::min(pixels.width() - 1, static_cast<long>(std::floor(c.x + reach)));
    const long j1 = std::min(pixels.height() - 1, static_cast<long>(std::floor(c.y + reach)));
    for (long i = i0; i <= i1 + 1; ++i) {
      columns_.push_back(Edge{static_cast<double>(i) - 0.5 - c.x});
    }
    for (long j = j0; j <= j1 + 1; ++j) {
      rows_.push_back(Edge{static_cast<double>(j) - 0.5 - c.y});
    }
    pixels.within(c, reach, [&](long i, long j, double v) {
      Cell cell;
      cell.column = i - i0;
      cell.row = j - j0;
      cell.flux = v - level;
      const double ax = std::abs(static_cast<double>(i) - c.x);
      const double ay = std::abs(static_cast<double>(j) - c.y);
      const double near_x = std::max(ax - 0.5, 0.0);
      const double near_y = std::max(ay - 0.5, 0.0);
      cell.near2 = near_x * near_x + near_y * near_y;
      cell.far2 = (ax + 0.5) * (ax + 0.5) + (ay + 0.5) * (ay + 0.5);
      cells_.push_back(cell);
    });
  }

  // The flux and area of the squares' parts within radius r.
  Enclosed within(double r) {
    for (Edge& e : columns_) {
      e.reach = std::min(std::abs(e.at), r);
      e.chord = chord_integral(e.reach, r);
    }
    for (Edge& e : rows_) {
      e.reach = std::abs(e.at) >= r ? 0.0 : std::sqrt(r * r - e.at * e.at);
      e.chord = chord_integral(e.reach, r);
    }
    const double r2 = r * r;
    Enclosed sum;
    for (const Cell& cell : cells_) {
      if (cell.far2 <= r2) {
        sum.flux += cell.flux;
        sum.area += 1.0;
      } else if (cell.near2 < r2) {
        const auto x0 = static_cast<std::size_t>(cell.column);
        const auto y0 = static_cast<std::size_t>(cell.row);
        const double part = oriented_area(columns_[x0 + 1], rows_[y0 + 1]) -
                            oriented_area(columns_[x0], rows_[y0 + 1]) -
                            oriented_area(columns_[x0 + 1], rows_[y0]) +
                            oriented_area(columns_[x0], rows_[y0]);
        sum.flux += cell.flux * part;
        sum.area += part;
      }
    }
    return sum;
  }

 private:
  std::vector<Edge> columns_;
  std::vector<Edge> rows_;
  std::vector<Cell> cells_;
};

// The radius holding `half` of the flux, by bisection between 0 and
// `radius`, to 1e-6 pixel.
double half_flux_radius(Cells& cells, double radius, double half) {
  double low = 0.0;
  double high = radius;
  while (high - low > 1e-6) {
    const double middle = 0.5 * (low + high);
    if (cells.within(middle).flux < half) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return 0.5 * (low + high);
}

template <typename Sample>
bool centrally_peaked(const Pixels<Sample>& pixels, Point c, double level, double radius) {
  double centre = -std::numeric_limits<double>::infinity();
  double brightest = -std::numeric_limits<double>::infinity();
  pixels.within(c, radius, [&](long i, long j, double v) {
    const double dx = static_cast<double>(i) - c.x;
    const double dy = static_cast<double>(j) - c.y;
    if (dx * dx + dy * dy <= 1.0) {
      centre = std::max(centre, v - level);
    }
    brightest = std::max(brightest, v - level);
  });
  return brightest > 0.0 && centre >= kCentralPeakFraction * brightest;
}

// The FWHM: a least-squares fit (Levenberg-Marquardt) of a round Gaussian
// over the pixels within the inner radius, the background held at its
// measured level, each pixel's model value the Gaussian's integral over the
// pixel's square. Integrating over the square takes the pixel's own width
// out exactly at any size of star, where second moments would need a
// correction; and a fit weighs the core, where a star's flux and its half
// maximum are, while second moments weigh each pixel by its squared
// distance, so that the noise and a star's wings far out (a real star's
// profile falls more slowly than a Gaussian) would swell them.
class GaussianFit {
 public:
  struct Parameters {
    double flux = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double sigma = 0.0;
  };

  template <typename Sample>
  GaussianFit(const Pixels<Sample>& pixels, Point c, double level, double radius) {
    i0_ = std::max(0L, static_cast<long>(std::ceil(c.x - radius)));
    j0_ = std::max(0L, static_cast<long>(std::ceil(c.y - radius)));
    const long i1 = std::min(pixels.width() - 1, static_cast<long>(std::floor(c.x + radius)));
    const long j1 = std::min(pixels.height() - 1, static_cast<long>(std::floor(c.y + radius)));
    columns_ = std::max(0L, i1 - i0_ + 1);
    rows_ = std::max(0L, j1 - j0_ + 1);
    pixels.within(c, radius, [&](long i, long j, double v) {
      samples_.push_back(FitSample{i - i0_, j - j0_, v - level});
    });
  }

  // The fitted parameters from a start; nothing when the fit does not
  // settle on a Gaussian.
  std::optional<Parameters> fit(Parameters p) {
    if (samples_.size() < 5) {
      return std::nullopt;
    }
    double lambda = 1e-3;
    double chi2 = residuals(p, nullptr);
    for (int iteration = 0; iteration < 100; ++iteration) {
      Normal normal;
      residuals(p, &normal);
      bool stepped = false;
      Parameters next;
      while (lambda < 1e12) {
        std::array<double, 4> step{};
        if (solve(normal, lambda, &step)) {
          next = Parameters{p.flux + step[0], p.cx + step[1], p.cy + step[2], p.sigma + step[3]};
          if (next.sigma > 0.0 && std::isfinite(next.flux) && std::isfinite(next.sigma)) {
            const double next_chi2 = residuals(next, nullptr);
            if (next_chi2 <= chi2) {
              stepped = true;
              chi2 = next_chi2;
              break;
            }
          }
        }
        lambda *= 10.0;
      }
      if (!stepped) {
        break;  // no step lowers the squares: p is the least
      }
      lambda = std::max(lambda / 10.0, 1e-9);
      const bool settled = std::abs(next.sigma - p.sigma) < 1e-7 * p.sigma &&
                           std::abs(next.cx - p.cx) < 1e-7 && std::abs(next.cy - p.cy) < 1e-7;
      p = next;
      if (settled) {
        break;
      }
    }
    if (!(p.flux > 0.0) || !(p.sigma > 0.0) || !std::isfinite(p.sigma)) {
      return std::nullopt;
    }
    return p;
  }

 private:
  struct FitSample {
    long i = 0;  // from the first column and row of the fit
    long j = 0;
    double value = 0.0;
  };
  // The normal equations' matrix J'J and J'r, in the order flux, cx, cy,
  // sigma.
  struct Normal {
    std::array<std::array<double, 4>, 4> jtj{};
    std::array<double, 4> jtr{};
  };
  // A Gaussian's integral over each unit interval of a row or column, and
  // its derivatives by the centre and by sigma.
  struct Profile {
    std::vector<double> value, by_centre, by_sigma;
  };

  static void profile(long first, long count, double centre, double sigma, Profile* out) {
    out->value.resize(static_cast<std::size_t>(count));
    out->by_centre.resize(static_cast<std::size_t>(count));
    out->by_sigma.resize(static_cast<std::size_t>(count));
    constexpr double kInverseSqrt2 = 0.70710678118654752440;
    constexpr double kInverseSqrt2Pi = 0.39894228040143267794;
    for (long k = 0; k < count; ++k) {
      const double low = (static_cast<double>(first + k) - 0.5 - centre) / sigma;
      const double high = low + 1.0 / sigma;
      // The difference of the normal distribution at the two ends, from
      // the tail that keeps its digits.
      const double value =
          low > 0.0 ? 0.5 * (std::erfc(low * kInverseSqrt2) - std::erfc(high * kInverseSqrt2))
                    : 0.5 * (std::erfc(-high * kInverseSqrt2) - std::erfc(-low * kInverseSqrt2));
      const double density_low = kInverseSqrt2Pi * std::exp(-0.5 * low * low);
      const double density_high = kInverseSqrt2Pi * std::exp(-0.5 * high * high);
      const auto at = static_cast<std::size_t>(k);
      out->value[at] = value;
      out->by_centre[at] = (density_low - density_high) / sigma;
      out->by_sigma[at] = (low * density_low - high * density_high) / sigma;
    }
  }

  // The sum of squared residuals at p, and the normal equations when asked.
  double residuals(const Parameters& p, Normal* normal) {
    profile(i0_, columns_, p.cx, p.sigma, &x_);
    profile(j0_, rows_, p.cy, p.sigma, &y_);
    double chi2 = 0.0;
    for (const FitSample& s : samples_) {
      const auto i = static_cast<std::size_t>(s.i);
      const auto j = static_cast<std::size_t>(s.j);
      const double shape = x_.value[i] * y_.value[j];
      const double r = s.value - p.flux * shape;
      chi2 += r * r;
      if (normal != nullptr) {
        const std::array<double, 4> d{
            shape, p.flux * x_.by_centre[i] * y_.value[j], p.flux * x_.value[i] * y_.by_centre[j],
            p.flux * (x_.by_sigma[i] * y_.value[j] + x_.value[i] * y_.by_sigma[j])};
        for (std::size_t a = 0; a < 4; ++a) {
          normal->jtr[a] += d[a] * r;
          for (std::size_t b = 0; b <= a; ++b) {
            normal->jtj[a][b] += d[a] * d[b];
          }
        }
      }
    }
    return chi2;
  }

  // (J'J + lambda diag(J'J)) step = J'r by Cholesky; false when singular.
  static bool solve(const Normal& normal, double lambda, std::array<double, 4>* step) {
    std::array<std::array<double, 4>, 4> l{};
    for (std::size_t a = 0; a < 4; ++a) {
      for (std::size_t b = 0; b <= a; ++b) {
        double sum = normal.jtj[a][b];
        if (a == b) {
          sum += lambda * normal.jtj[a][a];
        }
        for (std::size_t k = 0; k < b; ++k) {
          sum -= l[a][k] * l[b][k];
        }
        if (a == b) {
          if (!(sum > 0.0)) {
            return false;
          }
          l[a][a] = std::sqrt(sum);
        } else {
          l[a][b] = sum / l[b][b];
        }
      }
    }
    std::array<double, 4> z{};
    for (std::size_t a = 0; a < 4; ++a) {
      double sum = normal.jtr[a];
      for (std::size_t k = 0; k < a; ++k) {
        sum -= l[a][k] * z[k];
      }
      z[a] = sum / l[a][a];
    }
    for (std::size_t a = 4; a-- > 0;) {
      double sum = z[a];
      for (std::size_t k = a + 1; k < 4; ++k) {
        sum -= l[k][a] * (*step)[k];
      }
      (*step)[a] = sum / l[a][a];
    }
    return true;
  }

  long i0_ = 0;
  long j0_ = 0;
  long columns_ = 0;
  long rows_ = 0;
  std::vector<FitSample> samples_;
  Profile x_;
  Profile y_;
};

template <typename Sample>
std::optional<Star> measure(const SampleBox<Sample>& box, double x, double y,
                            const StarFrame& frame) {
  if (box.samples == nullptr || box.width <= 0 || box.height <= 0 || !std::isfinite(x) ||
      !std::isfinite(y)) {
    return std::nullopt;
  }
  const Pixels<Sample> pixels(box);
  const Point point{x - static_cast<double>(box.origin_x), y - static_cast<double>(box.origin_y)};
  const std::optional<Brightest> brightest = brightest_near(pixels, point);
  if (!brightest) {
    return std::nullopt;
  }
  const Point start{static_cast<double>(brightest->i), static_cast<double>(brightest->j)};

  double inner = kLeastInnerRadius_px;
  std::optional<Background> bg = background_around(pixels, start, inner, kOuterPerInner * inner);
  if (!bg) {
    return std::nullopt;
  }
  Point c = start;
  double half_radius = 0.0;
  Enclosed total;
  double measured_inner = inner;  // the inner radius half_radius and total are for
  for (int round = 0; round < kRadiusRounds; ++round) {
    c = centroid_of(
        star_pixels(pixels, *brightest, c, bg->level + kCentroidSigmas * bg->sigma, inner), c,
        inner);
    bg = background_around(pixels, c, inner, kOuterPerInner * inner);
    if (!bg) {
      return std::nullopt;
    }
    Cells cells(pixels, c, bg->level, inner);
    total = cells.within(inner);
    if (!(total.flux > 0.0)) {
      return std::nullopt;
    }
    half_radius = half_flux_radius(cells, inner, 0.5 * total.flux);
    measured_inner = inner;
    const double next = std::clamp(kInnerPerHalfFluxRadius * half_radius, kLeastInnerRadius_px,
                                   kMostInnerRadius_px);
    const bool settled = std::abs(next - inner) < 0.01;
    if (settled) {
      break;
    }
    inner = next;
  }
  if (!(brightest->value - bg->level > kDetectionSigmas * bg->sigma)) {
    return std::nullopt;
  }

  Star star;
  star.cx = c.x + static_cast<double>(box.origin_x);
  star.cy = c.y + static_cast<double>(box.origin_y);
  star.hfd_px = 2.0 * half_radius;
  star.peak = brightest->value;
  star.saturated = brightest->value >= frame.saturation;
  star.background = bg->level;
  star.background_sigma = bg->sigma;
  star.flux = total.flux;
  star.area_px = total.area;
  star.inner_radius_px = measured_inner;
  const double gain = frame.gain > 0.0 ? frame.gain : 1.0;
  star.snr = total.flux / std::sqrt(total.flux / gain + total.area * bg->sigma * bg->sigma);
  if (centrally_peaked(pixels, c, bg->level, measured_inner)) {
    GaussianFit fit(pixels, c, bg->level, measured_inner);
    const auto fitted = fit.fit({total.flux, c.x, c.y, star.hfd_px / kFwhmPerSigma});
    if (fitted && fitted->sigma < measured_inner) {
      star.fwhm_px = kFwhmPerSigma * fitted->sigma;
    }
  }
  return star;
}

}  // namespace

std::optional<Star> measure_star(const SampleBox<double>& box, double x, double y,
                                 const StarFrame& frame) {
  return measure(box, x, y, frame);
}

std::optional<Star> measure_star(const SampleBox<float>& box, double x, double y,
                                 const StarFrame& frame) {
  return measure(box, x, y, frame);
}

std::string star_title(const std::optional<Star>& star) {
  if (!star) {
    return " - no star";
  }
  char fwhm[32] = "-";
  if (star->fwhm_px) {
    std::snprintf(fwhm, sizeof fwhm, "%.2f", *star->fwhm_px);
  }
  char text[256];
  std::snprintf(text, sizeof text,
                " - star (%.1f, %.1f) HFD %.2f FWHM %s peak %.7g%s bg %.7g SNR %.0f", star->cx,
                star->cy, star->hfd_px, fwhm, star->peak, star->saturated ? " sat" : "",
                star->background, star->snr);
  return text;
}

double stored_type_ceiling(int bitpix, double bscale, double bzero) {
  double lowest = 0.0;
  double highest = 0.0;
  switch (bitpix) {
    case 8:
      highest = 255.0;
      break;
    case 16:
      lowest = -32768.0;
      highest = 32767.0;
      break;
    case 32:
      lowest = -2147483648.0;
      highest = 2147483647.0;
      break;
    case 64:
      lowest = -9223372036854775808.0;
      highest = 9223372036854775807.0;
      break;
    case -32:
      lowest = -FLT_MAX;
      highest = FLT_MAX;
      break;
    case -64:
      lowest = -DBL_MAX;
      highest = DBL_MAX;
      break;
    default:
      return std::numeric_limits<double>::infinity();
  }
  return bscale >= 0.0 ? bscale * highest + bzero : bscale * lowest + bzero;
}

FrameBox star_box(double x, double y, long frame_width, long frame_height) {
  FrameBox box;
  // Beyond this a point is off any frame, and its pixel number would not
  // fit a long.
  constexpr double kFarthest = 1e15;
  if (!(std::abs(x) < kFarthest) || !(std::abs(y) < kFarthest)) {
    return box;
  }
  // FITS pixel n covers [n - 0.5, n + 0.5].
  const auto centre_x = static_cast<long>(std::floor(x + 0.5));
  const auto centre_y = static_cast<long>(std::floor(y + 0.5));
  box.first_x = std::max(1L, centre_x - kStarBoxHalf_px);
  box.first_y = std::max(1L, centre_y - kStarBoxHalf_px);
  const long last_x = std::min(frame_width, centre_x + kStarBoxHalf_px);
  const long last_y = std::min(frame_height, centre_y + kStarBoxHalf_px);
  box.width = std::max(0L, last_x - box.first_x + 1);
  box.height = std::max(0L, last_y - box.first_y + 1);
  if (box.width == 0 || box.height == 0) {
    box.width = 0;
    box.height = 0;
  }
  return box;
}

}  // namespace fits
