// morvik-fits's options read and checked, the Morvik command line built from
// a frame's facts, and that command line as text a shell reads back the same.
#include "fits/command_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fits {

namespace {

// Takes digits only, so a sign, a space or an empty text fails. The limit of nine digits keeps the
// largest value, 999999999, within a 32-bit int, so atoi cannot overflow. On failure *value is
// left as it was.
bool whole_number(const std::string& text, int* value) {
  if (text.empty() || text.size() > 9) {
    return false;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  *value = std::atoi(text.c_str());
  return true;
}

// "X,Y": two decimal numbers, each finite.
bool point(const std::string& text, std::pair<double, double>* at) {
  // The split is at the first comma, so "1,2,3" leaves "2,3" as the second part, which the
  // character check refuses.
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) {
    return false;
  }
  const auto number = [](const std::string& part, double* value) {
    // strtod by itself would also take leading spaces, "nan", "inf" and hexadecimal such as
    // "0x10"; this character list keeps them out.
    if (part.empty() || part.find_first_not_of("0123456789.+-eE") != std::string::npos) {
      return false;
    }
    char* end = nullptr;
    *value = std::strtod(part.c_str(), &end);
    // Stopping early, as on "1.5-2", means the part is no single number; a value such as 1e999
    // overflows to infinity and is refused too.
    return end == part.c_str() + part.size() && std::isfinite(*value);
  };
  return number(text.substr(0, comma), &at->first) && number(text.substr(comma + 1), &at->second);
}

}  // namespace

// Settings gather in a local Options that is copied into the result only at a successful end, so a
// failure gives an error and no half-filled options. Rules between options are checked after the
// loop, which makes their order on the command line irrelevant. A repeated option overrides its
// earlier value.
ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options options;
  bool have_file = false;
  bool only_files = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument fall through to the file names, as does everything after
    // "--".
    if (!only_files && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        only_files = true;
      } else if (arg == "--help" || arg == "-h") {
        // Returns at once, so later arguments go unchecked, though a mistake before --help is
        // still reported first.
        parsed.help = true;
        return parsed;
      } else if (arg == "--print") {
        options.print_only = true;
      } else if (arg == "--minmax") {
        // Writes the same field as --limits, so the later of the two wins.
        options.limits = Limits{Limits::Kind::kMinMax};
      } else if (arg == "--fit") {
        options.fit = true;
      } else if (arg == "--header") {
        options.header = true;
      } else if (arg == "--star") {
        options.star = true;
      } else if (arg == "--block" || arg == "--view" || arg == "--blink" || arg == "--at" ||
                 arg == "--watch" || arg == "--star-log" || arg == "--scale" || arg == "--limits") {
        // The next argument is the value whatever it looks like: "--view --print" names a file
        // "--print".
        if (i + 1 == args.size()) {
          parsed.error = arg + " needs a value";
          return parsed;
        }
        const std::string& value = args[++i];
        if (arg == "--blink") {
          // whole_number stores into options before the range is tested; an out-of-range value
          // goes no further, since options is dropped on return.
          if (!whole_number(value, &options.blink_ms) || options.blink_ms < kMinBlink_ms ||
              options.blink_ms > kMaxBlink_ms) {
            parsed.error = "--blink " + value + ": not a whole number of milliseconds from " +
                           std::to_string(kMinBlink_ms) + " to " + std::to_string(kMaxBlink_ms);
            return parsed;
          }
        } else if (arg == "--at") {
          std::pair<double, double> at;
          if (!point(value, &at)) {
            parsed.error = "--at " + value + ": not X,Y in FITS pixels";
            return parsed;
          }
          options.at = at;
        } else if (arg == "--scale") {
          const std::optional<Scale> scale = scale_named(value);
          if (!scale) {
            parsed.error = "--scale " + value + ": not linear, sqrt, log, asinh or histeq";
            return parsed;
          }
          options.scale = *scale;
        } else if (arg == "--limits") {
          const std::optional<Limits> limits = limits_named(value);
          if (!limits) {
            parsed.error =
                "--limits " + value +
                ": not zscale, minmax, P% (P above 0, at most 100) or LO,HI (LO below HI)";
            return parsed;
          }
          options.limits = *limits;
        } else if (arg == "--star-log") {
          if (value.empty()) {
            parsed.error = "--star-log needs a file name";
            return parsed;
          }
          options.star_log = value;
        } else if (arg == "--watch") {
          if (value.empty()) {
            parsed.error = "--watch needs a folder";
            return parsed;
          }
          options.watch_dir = value;
        } else if (arg == "--view") {
          if (value.empty()) {
            parsed.error = "--view needs a file name";
            return parsed;
          }
          options.view_path = value;
        } else if (!whole_number(value, &options.block) || options.block < 1) {
          // Only --block is left to reach this branch. 0 is refused because options.block uses it
          // for "not given", which the check against --fit relies on.
          parsed.error = "--block " + value + ": not a whole number from 1 up";
          return parsed;
        }
      } else {
        parsed.error = "unknown option " + arg;
        return parsed;
      }
      continue;
    }
    if (!have_file) {
      options.file = arg;
    }
    options.files.push_back(arg);
    have_file = true;
  }
  if (options.fit && options.block != 0) {
    parsed.error = "--fit and --block: one or the other";
    return parsed;
  }
  // Comes before the --watch branch, which returns early, so that these limits hold for a watched
  // folder as well.
  if (!options.star_log.empty() &&
      (options.print_only || !options.view_path.empty() || options.at || options.header)) {
    parsed.error = "--star-log LOGFILE: no --print, --view, --at or --header beside it";
    return parsed;
  }
  // The folder stands in for the files, so this branch must return before the check that a file
  // was given.
  if (!options.watch_dir.empty()) {
    if (have_file || options.print_only || !options.view_path.empty() || options.at ||
        options.header) {
      parsed.error = "--watch DIR: no FILE, --print, --view, --at or --header beside it";
      return parsed;
    }
    parsed.options = options;
    return parsed;
  }
  if (!have_file) {
    parsed.error = "no FITS file given";
    return parsed;
  }
  if (options.files.size() > 1 && (options.print_only || !options.view_path.empty())) {
    parsed.error = "--print and --view take one FITS file";
    return parsed;
  }
  if (options.at && (options.print_only || !options.view_path.empty())) {
    parsed.error = "--at: no --print or --view beside it";
    return parsed;
  }
  parsed.options = options;
  return parsed;
}

// Morvik reads these by position, so the order matters. The strings are unquoted, as a program
// receives them; command_text adds the quoting for a shell.
std::vector<std::string> morvik_arguments(const MorvikCommand& c) {
  return {"M",
          std::to_string(c.width),
          std::to_string(c.height),
          c.file,
          std::to_string(c.min),
          std::to_string(c.exp),
          std::to_string(c.header_bytes)};
}

namespace {

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// pass for a control character.
bool has_control(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// $'...': control characters, backslash and the quote as escapes.
std::string ansi_c_quoted(const std::string& text) {
  std::string quoted = "$'";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        quoted += "\\\\";
        break;
      case '\'':
        quoted += "\\'";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char hex[8];
          // Always two digits, the most that bash reads after \x, so a digit or letter following
          // in the name is not drawn into the escape. The result takes four characters and the
          // terminator.
          std::snprintf(hex, sizeof hex, "\\x%02x", u);
          quoted += hex;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "'";
}

}  // namespace

// Spaces and quotes alone change nothing here, unlike in shell_quote: "my image.fits" is shown
// without quotes.
std::string shown_name(const std::string& text) {
  return has_control(text) ? ansi_c_quoted(text) : text;
}

// Control characters are looked for first, because single quotes would pass them on raw to the
// terminal.
std::string shell_quote(const std::string& text) {
  if (has_control(text)) {
    return ansi_c_quoted(text);
  }
  // An empty text is not plain: it has to become '' or the shell would drop the argument and shift
  // those after it.
  bool plain = !text.empty();
  for (unsigned char c : text) {
    // A list of what may stand bare, so a character not thought of gets quoted. Brackets are not
    // in it: image.fits[1] is quoted, or a shell could take it for a file pattern.
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.' || c == '/' || c == '+' || c == ',' ||
                      c == ':' || c == '@' || c == '%';
    if (!safe) {
      plain = false;
      break;
    }
  }
  if (plain) {
    return text;
  }
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and the quote reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string command_text(const MorvikCommand& command) {
  std::string line = "Morvik";
  for (const std::string& arg : morvik_arguments(command)) {
    line += ' ';
    line += shell_quote(arg);
  }
  return line;
}

}  // namespace fits
