#include "viewer/morvik.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "viewer/command_line.h"
#include "viewer/grey_map.h"
#include "viewer/pager.h"

namespace viewer {

namespace {

// Opens the image for reading. A folder opens on this system too, but every
// read of it fails, so it is refused here like a missing file.
std::FILE* open_image(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    return nullptr;
  }
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

}  // namespace

int morvik_main(int argc, char** argv, display::Display& screen) {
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

  std::FILE* file = open_image(settings.file);
  if (file == nullptr) {
    screen.closegraph();
    screen.printf("Error: file %s doesn't exist.\n", settings.file);
    return 0;
  }
  Pager pager = make_pager(screen, file, settings, ramp, maxx, maxy);
  paging_loop(pager, ' ');
  std::fclose(file);
  return 0;
}

}  // namespace viewer
