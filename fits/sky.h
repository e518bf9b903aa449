// Where on the sky a frame's pixels are: the world coordinate system its
// header describes, read through wcslib. The one file that includes wcslib.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "common/error.h"
#include "fits/sky_position.h"

namespace fits {

class Sky {
 public:
  // The celestial coordinates of the header given as its 80-character cards
  // (those after END are ignored): the primary WCS, every form wcslib reads
  // (CD, PC and CDELT, CDELT and CROTA2, -SIP, TPV, any projection).
  // Nothing when the header describes no celestial axes; an Error saying why
  // when it describes some that cannot be used: what wcslib refuses, and a
  // singular linear transformation, which wcslib would take.
  static common::Result<std::optional<Sky>> from_header(std::string_view header);

  Sky(Sky&& other) noexcept;
  Sky& operator=(Sky&& other) noexcept;
  Sky(const Sky&) = delete;
  Sky& operator=(const Sky&) = delete;
  ~Sky();

  CelestialSystem system() const { return system_; }

  // The position at FITS pixel coordinates (x, y): 1-based, a pixel's centre
  // at whole numbers. Nothing for a point off the projection (outside an
  // all-sky ellipse, beyond a SIN hemisphere). Other axes, if the WCS has
  // any, are at pixel 1. wcslib works in scratch space of its own here: one
  // caller at a time.
  std::optional<SkyPosition> at(double x, double y) const;

 private:
  struct Wcs;
  Sky(std::unique_ptr<Wcs> wcs, CelestialSystem system);
  std::unique_ptr<Wcs> wcs_;
  CelestialSystem system_ = CelestialSystem::kOther;
};

}  // namespace fits
