/*
 * Holds the fixed start-up texts of the two camera programs and shows them to the operator.
 * print_notice puts the port description on the first line and ends with the request for Return,
 * but does not flush. pause_for_return is therefore called right after it, and pushes the text out
 * before it waits.
 */
#include "camera/notice.h"

namespace camera {

// The array has four places, and a text left out would be a null pointer passed to fprintf. The
// paragraphs carry no final newline, since print_notice adds it.
const Notice kKaldroneNotice = {
    "KALDRONE",
    "version 0.90,",
    {
        "This program sets up the CCD camera software for this PC. It asks for\n"
        "the observing site (latitude, longitude and time zone), the address of\n"
        "the printer port the camera is wired to, and the camera's amplifier\n"
        "settling and ADC conversion times in microseconds.",

        "It then times bursts of writes to the printer port against the clock to\n"
        "learn how long one step of the camera's busy-wait loop takes on this PC,\n"
        "and turns the two camera times into busy-wait counts.",

        "The bursts drive the data register of the first printer port (LPT1):\n"
        "the device /dev/parport0 when it exists and can be claimed, otherwise a\n"
        "simulated register; the first line above says which. The data lines see\n"
        "a stream of alternating 00 and FF bytes while the timing runs.",

        "The answers are read from the keyboard. The results are written to the\n"
        "file ccd_info.cfg in the current directory, which is then read back,\n"
        "checked and shown.",
    },
};

// The limits quoted here are plain text that nothing in the notice enforces.
const Notice kSorvanteNotice = {
    "SORVANTE",
    "version 1.10,",
    {
        "This program times one burst of writes to the printer port, each write\n"
        "followed by a busy-wait of the given count, and shows the time of one\n"
        "write in microseconds and the total time of the burst in seconds.",

        "The burst drives the data register of the first printer port (LPT1):\n"
        "the device /dev/parport0 when it exists and can be claimed, otherwise a\n"
        "simulated register; the first line above says which. The data lines see\n"
        "a stream of alternating 00 and FF bytes.",

        "It reads its two numbers from the command line: the busy-wait count\n"
        "(0 to 1000) and the number of loops of 100 writes (1 to 60000).",

        "It reads no file and writes none; the results are shown on the screen.",
    },
};

void print_notice(const Notice& notice, const std::string& port_text, std::FILE* out) {
  std::fprintf(out, "%s %s  %s\n", notice.name, notice.version, port_text.c_str());
  for (std::size_t i = 0; i < notice.paragraphs.size(); ++i) {
    // The empty line goes before each paragraph except the first, so four paragraphs get three
    // separators.
    if (i > 0) {
      std::fputs("\n", out);
    }
    std::fprintf(out, "%s\n", notice.paragraphs[i]);
  }
  std::fputs("\n", out);
  std::fputs("Press Return to continue...\n", out);
}

std::optional<common::Error> pause_for_return(std::FILE* in, std::FILE* out) {
  std::fflush(out);
  // Return alone is used up here, so the next question starts on a fresh line. Typing x and Return
  // leaves the newline behind, and the next line read is empty.
  if (std::getc(in) == EOF) {
    return common::Error{kEndOfInput};
  }
  return std::nullopt;
}

}  // namespace camera
