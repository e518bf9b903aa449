// Morvik's run: command line, graphics start, the file opened, the paging.
#include "viewer/morvik.h"

#include "viewer/file_source.h"
#include "viewer/pager.h"
#include "viewer/report.h"
#include "viewer/screen_layout.h"
#include "viewer/window_title.h"

namespace viewer {

namespace {

constexpr int kInterruptedStatus = 130;

}  // namespace

std::optional<int> start_screen(display::Display& screen, const Settings& settings, Ramp* ramp) {
  int gdriver = 0;
  int gmode = 0;
  screen.initgraph(&gdriver, &gmode, "");
  const int errorcode = screen.graphresult();
  if (errorcode != display::kGraphicsOk) {
    screen.printf("Graphics error: %s\n", screen.grapherrormsg(errorcode));
    screen.printf("Press any key to halt:");
    screen.getch();
    return 1;
  }

  palette_setup(screen);
  screen.line(0, kSeparatorRow_px, screen.getmaxx(), kSeparatorRow_px);
  screen.setfillstyle(0, 0);

  *ramp = ramp_setup(settings.min, settings.exp, screen.getmaxcolor());
  if (!ramp_usable(*ramp)) {
    // Below 4 the ramp's 16 steps would be less than one sample wide; above
    // 16 it would span more than every 16-bit sample value.
    screen.closegraph();
    screen.printf("Error: exp too high: %d\n", ramp->magnitude);
    return 0;
  }
  return std::nullopt;
}

void view_image(display::Display& screen, ImageSource& source, const Settings& settings,
                const Ramp& ramp) {
  Pager pager = make_pager(screen, source, settings, ramp, screen.getmaxx(), screen.getmaxy());
  paging_loop(pager, ' ', window_title);
}

int morvik_main(int argc, char** argv, display::Display& screen, RowReads reads) {
  const std::optional<Settings> parsed = parse_command_line(argc, argv);
  if (!parsed) {
    // Ctrl-C at the help's key wait ends the program as it ends any
    // terminal program, with 128 + SIGINT.
    return show_help(screen, argc) ? 0 : kInterruptedStatus;
  }
  const Settings& settings = *parsed;
  if (const auto error = check_settings(settings)) {
    screen.printf("%s", error->why.c_str());
    return 0;
  }

  Ramp ramp;
  if (const std::optional<int> status = start_screen(screen, settings, &ramp)) {
    return *status;
  }

  // While a FIFO waits for its writer the window keeps answering, and a
  // close or an interrupt ends the run as it would while paging.
  OpenedImage image = open_image(settings.file, reads, [&screen] {
    screen.kbhit();
    return !screen.quit_requested();
  });
  switch (image.outcome) {
    case OpenedImage::Outcome::kCannotOpen:
      screen.closegraph();
      screen.printf("Error: file %s doesn't exist.\n", settings.file);
      return 0;
    case OpenedImage::Outcome::kStopped:
      // Nothing was read: a FIFO has no file position to show.
      screen.closegraph();
      print_exit_report(screen, settings, ramp, screen.getmaxx(), screen.getmaxy(), -1);
      return 0;
    case OpenedImage::Outcome::kOpen:
      break;
  }
  // A row that a pipe's writer holds back waits no longer than a drawing
  // would with a key pending or the window closed: the drawing stops there.
  image.file->wait_for_rows_with([&screen] { return screen.kbhit() == 0; });
  FileSource source(*image.file, settings);
  view_image(screen, source, settings, ramp);
  return 0;
}

}  // namespace viewer
