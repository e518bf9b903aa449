// Reading ccd_info.cfg back and showing what it holds: the check kaldrone
// makes after writing the file, and its settings report. ccdinfo shows an
// existing file through the same two. Reads the named file; prints on the
// stream it is given.
#pragma once

#include <cstdio>
#include <optional>

#include "camera/ccd_config.h"
#include "common/error.h"

namespace camera {

// Reads `name` into `record` with ccd_config_read. Nothing when the file was
// read, its checksum matches and, when `expected` is given, the record read
// is `expected` word for word and the file holds nothing after it;
// otherwise an error whose why is the lines the programs print:
// ccd_config_read's (the four of a checksum mismatch) and then "Error:
// reading config file".
std::optional<common::Error> read_back_config(ccd_config& record, const char* name,
                                              const ccd_config* expected);

// The settings report of a record as read back from the file.
void print_settings(const ccd_config& record, std::FILE* out);

}  // namespace camera
