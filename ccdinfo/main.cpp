// ccdinfo: shows the settings an existing ccd_info.cfg holds.
#include <cstdio>
#include <string>
#include <vector>

#include "ccdinfo/ccdinfo.h"
#include "common/output_status.h"

int main(int argc, char** argv) {
  common::report_closed_pipes_as_errors();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = ccdinfo::run_ccdinfo(args, stdout, stderr);
  return common::output_status(stdout, "ccdinfo", status, stderr);
}
