// morvik-fits's own command line, and the Morvik command line it builds.
// Pure: argument strings in, settings or a message out.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fits/scale.h"

namespace fits {

struct Options {
  bool print_only = false;       // --print
  Limits limits;                 // --limits (--minmax: the extremes); zscale unless given
  Scale scale = Scale::kLinear;  // --scale
  bool fit = false;              // --fit
  int block = 0;                 // --block N; 0: the smallest that fits
  std::string view_path;         // --view FILE; empty: the view is kept in memory only
  std::string file;              // the first FILE, with an optional [N], [EXTNAME] or [EXTNAME,VER]
  std::vector<std::string> files;  // every FILE, in the order given
  int blink_ms = 500;              // --blink MS
  // --at X,Y: the readout at FITS pixel coordinates (X, Y), no window.
  std::optional<std::pair<double, double>> at;
  bool header = false;    // --header: the image's header printed, nothing shown
  bool star = false;      // --star: the window starts with the star readout on
  std::string watch_dir;  // --watch DIR: the frames of DIR, and each new one as it comes
  std::string star_log;   // --star-log LOGFILE: a line for each frame shown appended to it
};

inline constexpr int kMinBlink_ms = 50;
inline constexpr int kMaxBlink_ms = 10000;

inline constexpr const char* kUsage =
    "usage: morvik-fits [--print] [--scale S] [--limits L] [--block N | --fit] [--view VIEWFILE]\n"
    "                   [--star] FILE\n"
    "       morvik-fits [--scale S] [--limits L] [--block N | --fit] [--blink MS] [--star]\n"
    "                   [--at X,Y | --star-log LOGFILE] FILE...\n"
    "       morvik-fits [--scale S] [--limits L] [--block N | --fit] [--blink MS] [--star]\n"
    "                   [--star-log LOGFILE] --watch DIR\n"
    "       morvik-fits --header FILE";

// --help: the usage line and one line for each option.
inline constexpr const char* kHelp =
    "usage: morvik-fits [--print] [--scale S] [--limits L] [--block N | --fit] [--view VIEWFILE]\n"
    "                   [--star] FILE\n"
    "       morvik-fits [--scale S] [--limits L] [--block N | --fit] [--blink MS] [--star]\n"
    "                   [--at X,Y | --star-log LOGFILE] FILE...\n"
    "       morvik-fits [--scale S] [--limits L] [--block N | --fit] [--blink MS] [--star]\n"
    "                   [--star-log LOGFILE] --watch DIR\n"
    "       morvik-fits --header FILE\n"
    "Shows the 2-D image of a FITS file (FILE, FILE[N] or FILE[EXTNAME]) in the Morvik viewer;\n"
    "several FILEs, and the planes of a 3-D image, are frames of one window, in order.\n"
    "  --print         print the Morvik command line (and the view's summary), show nothing\n"
    "  --scale S       how the values between the limits spread over the grey levels: linear,\n"
    "                  sqrt, log, asinh or histeq (histogram equalisation); linear unless given\n"
    "  --limits L      the values shown from black to white: zscale, minmax (the least and the\n"
    "                  greatest sample), P% (the central P percent of the samples, as 99.5%)\n"
    "                  or LO,HI (two values); zscale unless given\n"
    "  --minmax        the same as --limits minmax\n"
    "  --block N       show the means of N x N pixel blocks (1: any frame pixel for pixel)\n"
    "  --fit           the one block or repeat factor that shows the whole frame on one screen\n"
    "  --view VIEWFILE also write the view to VIEWFILE, for running Morvik by hand\n"
    "  --blink MS      b blinks every MS milliseconds, 50 to 10000 (500)\n"
    "  --at X,Y        print each frame's title words at FITS pixel (X, Y), show nothing\n"
    "  --watch DIR     the frames in DIR, the last shown, then each new one as it is written\n"
    "  --star          start with the star under the pointer in the title (s turns it off)\n"
    "  --star-log LOGFILE append each frame's star (name cx cy HFD FWHM peak bg SNR) to it\n"
    "  --header        print the image's header, one card a line, show nothing\n"
    "  --help          this text\n"
    "Keys beside Morvik's: n or Page Down the next frame, p or Page Up the previous one,\n"
    "b blink with the frame shown before, r the display range found anew on the frame shown,\n"
    "s the star under the pointer in the title, on or off, c the next scale, C the one before;\n"
    "i zoom in, o out, 1 a sample a pixel, f the whole frame (about the centre, or the\n"
    "crosshair). Mouse: the wheel zooms about the pointer, a left drag moves the picture, a\n"
    "middle click centres the pixel under it.\n";

// The options, or the reason they are not usable (for a usage message).
struct ParsedOptions {
  std::optional<Options> options;
  std::string error;
  bool help = false;
};
ParsedOptions parse_options(const std::vector<std::string>& args);

// Morvik M width height file min exp header.
struct MorvikCommand {
  long width = 0;
  long height = 0;
  std::string file;
  int min = 0;
  int exp = 4;
  long long header_bytes = 0;
};

// The arguments after the program name.
std::vector<std::string> morvik_arguments(const MorvikCommand& command);

// The text as one shell word: as it stands when it holds only characters no
// shell treats specially, else in single quotes, or as $'...' with escapes
// when it holds control characters, so that what is seen is what runs.
std::string shell_quote(const std::string& text);

// A name for messages and the window: as it stands, unless it holds control
// characters, when it is shown as shell_quote shows it.
std::string shown_name(const std::string& text);

// "Morvik M 800 600 image.fits -200 11 2880", the file quoted when needed.
std::string command_text(const MorvikCommand& command);

}  // namespace fits
