// morvik-fits's own command line, and the Morvik command line it builds.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fits {

struct Options {
  bool print_only = false;  // --print
  bool minmax = false;      // --minmax
  int block = 0;            // --block N; 0: the smallest that fits
  std::string view_path;    // --view FILE; empty: a private temporary folder
  std::string file;         // FILE, with CFITSIO's extension syntax
};

inline constexpr const char* kUsage =
    "usage: morvik-fits [--print] [--minmax] [--block N] [--view VIEWFILE] FILE";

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
// shell treats specially, else in single quotes.
std::string shell_quote(const std::string& text);

// "Morvik M 800 600 image.fits -200 11 2880", the file quoted when needed.
std::string command_text(const MorvikCommand& command);

}  // namespace fits
