// The exit status of a program whose report goes to standard output.
#include "common/output_status.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace common {

std::optional<Error> lost_output(std::FILE* out) {
  errno = 0;
  const bool flushed = std::fflush(out) == 0;
  const int reason = errno;
  if (flushed && std::ferror(out) == 0) {
    return std::nullopt;
  }
  std::clearerr(out);
  // An earlier failed write leaves the error flag but not its reason.
  return Error{std::string("writing to standard output: ") +
               (!flushed && reason != 0 ? std::strerror(reason) : "write error")};
}

bool report_lost_output(std::FILE* out, const char* program, std::FILE* err) {
  const std::optional<Error> lost = lost_output(out);
  if (lost) {
    std::fprintf(err, "%s: %s\n", program, lost->why.c_str());
  }
  return lost.has_value();
}

int output_status(std::FILE* out, const char* program, int status, std::FILE* err) {
  return report_lost_output(out, program, err) ? kOutputFailedStatus : status;
}

void report_closed_pipes_as_errors() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace common
