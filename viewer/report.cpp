// The exit report: the settings and bounds the run ended with.
#include "viewer/report.h"

namespace viewer {

// Works out the slope of the grey ramp and prints the run's closing state line by line, with that
// slope among the values.
float ramp_coef(const Ramp& r) {
  // A highest colour of 15 over samples from 0 to 100 gives 0.15.
  return static_cast<float>(r.highest_colour) / static_cast<float>(r.upper() - r.origin);
}

void print_exit_report(display::Display& screen, const Settings& s, const Ramp& r, int maxx,
                       int maxy, long seek) {
  screen.printf("file=%s\n", s.file);
  screen.printf("width=%d, height=%d\n", s.width, s.height);
  // max is upper(), the bound ramp_coef uses; Min and Max are separate fields of the ramp.
  screen.printf("min=%d, max=%d, Min=%d, Max=%d, MinColor=%d, MaxColor=%d\n", r.origin,
                static_cast<int>(r.upper()), static_cast<int>(r.Min), static_cast<int>(r.Max),
                r.MinColor, r.MaxColor);
  screen.printf("coef=%f\n", static_cast<double>(ramp_coef(r)));
  screen.printf("x=%d, y=%d\n", s.x, s.y);
  screen.printf("maxx=%d, maxy=%d\n", maxx, maxy);
  screen.printf("actual seek: %ld\n", seek);
  screen.printf("\n\n");
  screen.printf("Version of 1992/04/29.\n\n");
}

}  // namespace viewer
