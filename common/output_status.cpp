// The exit status of a program whose report goes to standard output.
#include "common/output_status.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace common {

bool report_lost_output(std::FILE* out, const char* program, std::FILE* err) {
  errno = 0;
  const bool flushed = std::fflush(out) == 0;
  const int reason = errno;
  if (flushed && std::ferror(out) == 0) {
    return false;
  }
  // An earlier failed write leaves the error flag but not its reason.
  std::fprintf(err, "%s: writing to standard output: %s\n", program,
               !flushed && reason != 0 ? std::strerror(reason) : "write error");
  std::clearerr(out);
  return true;
}

int output_status(std::FILE* out, const char* program, int status, std::FILE* err) {
  return report_lost_output(out, program, err) ? kOutputFailedStatus : status;
}

void report_closed_pipes_as_errors() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace common
