// ccdinfo: the checked record of ccd_info.cfg, printed field by field.
#include "ccdinfo/ccdinfo.h"

#include <optional>

#include "camera/ccd_config.h"
#include "camera/config_report.h"
#include "camera/platform/config_file.h"
#include "common/error.h"

namespace ccdinfo {

namespace {

struct CommandLine {
  bool help = false;
  bool dump = false;
  std::string file = camera::kConfigFileName;
};

// The command line, or the line that says what is wrong with it.
common::Result<CommandLine> parse(const std::vector<std::string>& args) {
  CommandLine line;
  bool options_ended = false;
  bool file_given = false;
  for (const std::string& arg : args) {
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg == "--dump") {
      line.dump = true;
    } else if (!options_ended && arg == "--help") {
      line.help = true;
    } else if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      return common::Error{"ccdinfo: unknown option '" + arg + "'\n"};
    } else if (file_given) {
      return common::Error{"ccdinfo: more than one file given\n"};
    } else {
      line.file = arg;
      file_given = true;
    }
  }
  return line;
}

}  // namespace

int run_ccdinfo(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const common::Result<CommandLine> line = parse(args);
  if (!line) {
    std::fputs(line.error().why.c_str(), err);
    std::fputs(kUsage, err);
    return kUsageError;
  }
  if (line->help) {
    std::fputs(kUsage, out);
    return kValid;
  }
  // A folder, a FIFO or a device is no config file: refused unread.
  if (camera::names_other_than_a_regular_file(line->file.c_str())) {
    std::fputs("Error: reading config file\n", out);
    return kNotValid;
  }
  camera::ccd_config record;
  if (const std::optional<common::Error> error =
          camera::read_back_config(record, line->file.c_str(), nullptr)) {
    std::fputs(error->why.c_str(), out);
    return kNotValid;
  }
  camera::print_settings(record, out);
  if (line->dump) {
    camera::ccd_config_dump(record, out);
  }
  return kValid;
}

}  // namespace ccdinfo
