// The end of a program whose report goes to standard output: a report that
// could not be written (a full disk, a closed pipe) is a failure, said on
// standard error since standard output is what failed.
// Touches the streams it is given (to flush, check and report) and SIGPIPE's
// handling.
#pragma once

#include <cstdio>
#include <optional>

#include "common/error.h"

namespace common {

// Status a program ends with when its report could not be written.
inline constexpr int kOutputFailedStatus = 255;

// For a program that must know its report was written before it goes on:
// flushes `out` and, when something written to it was lost, gives why
// ("writing to standard output: <reason>"). The loss is told once: the
// stream's error is cleared, so a later look at it does not repeat it.
std::optional<Error> lost_output(std::FILE* out);

// The end of a program's main. Flushes `out`. Returns `status` when
// everything written to `out` reached it; otherwise prints "<program>: "
// and lost_output's why on `err` and returns kOutputFailedStatus.
int output_status(std::FILE* out, const char* program, int status, std::FILE* err);

// For a main whose status stays its own: prints the line output_status
// would, and returns true, when something written to `out` was lost.
bool report_lost_output(std::FILE* out, const char* program, std::FILE* err);

// Lets a write to a closed pipe fail with an error the program sees,
// instead of ending it by a signal with the report half written.
void report_closed_pipes_as_errors();

}  // namespace common
