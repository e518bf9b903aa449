#include "viewer/morvik.h"

#include "viewer/command_line.h"
#include "viewer/grey_map.h"
#include "viewer/image_file.h"
#include "viewer/pager.h"
#include "viewer/report.h"

namespace viewer {

int morvik_main(int argc, char** argv, display::Display& screen, RowReads reads) {
  const std::optional<Settings> parsed = parse_command_line(argc, argv);
  if (!parsed) {
    show_help(screen, argc);
    return 0;
  }
  const Settings& settings = *parsed;
  if (const auto error = check_settings(settings)) {
    screen.printf("%s", error->c_str());
    return 0;
  }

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
  const int maxx = screen.getmaxx();
  const int maxy = screen.getmaxy();
  screen.line(0, 19, maxx, 19);
  screen.setfillstyle(0, 0);

  const Ramp ramp = ramp_setup(settings.min, settings.exp, screen.getmaxcolor());
  if (!ramp_usable(ramp)) {
    // Below 4 the ramp's 16 steps would be less than one sample wide; above
    // 16 it would span more than every 16-bit sample value.
    screen.closegraph();
    screen.printf("Error: exp too high: %d\n", ramp.magnitude);
    return 0;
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
      print_exit_report(screen, settings, ramp, maxx, maxy, -1);
      return 0;
    case OpenedImage::Outcome::kOpen:
      break;
  }
  // A row that a pipe's writer holds back waits no longer than a drawing
  // would with a key pending or the window closed: the drawing stops there.
  image.file->wait_for_rows_with([&screen] { return screen.kbhit() == 0; });
  Pager pager = make_pager(screen, *image.file, settings, ramp, maxx, maxy);
  paging_loop(pager, ' ');
  return 0;
}

}  // namespace viewer
