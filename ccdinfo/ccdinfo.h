// ccdinfo: shows what an existing ccd_info.cfg holds, read and checked as
// kaldrone reads back the file it has just written, without running the
// set-up again.
// Reads the file through camera/ccd_config and prints to the stream it is
// given; writes nothing.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ccdinfo {

inline constexpr const char* kUsage = "usage: ccdinfo [--dump] [FILE]\n";

// Status of a valid file and of --help; of a file missing, short or damaged;
// and of a command line that is not understood.
inline constexpr int kValid = 0;
inline constexpr int kNotValid = 255;
inline constexpr int kUsageError = 2;

// The whole program on the arguments after its name; returns its exit
// status. The file's report goes to `out`, complaints about the command line
// to `err`.
int run_ccdinfo(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace ccdinfo
