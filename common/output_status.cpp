// The exit status of a program whose report goes to standard output.
#include "common/output_status.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace common {

int output_status(std::FILE* out, const char* program, int status, std::FILE* err) {
  errno = 0;
  const bool flushed = std::fflush(out) == 0;
  const int reason = errno;
  if (flushed && std::ferror(out) == 0) {
    return status;
  }
  // An earlier failed write leaves the error flag but not its reason.
  std::fprintf(err, "%s: writing to standard output: %s\n", program,
               !flushed && reason != 0 ? std::strerror(reason) : "write error");
  return kOutputFailedStatus;
}

void report_closed_pipes_as_errors() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace common
