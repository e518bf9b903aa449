#include "viewer/pager.h"

#include "viewer/cursor.h"
#include "viewer/report.h"
#include "viewer/status_row.h"

namespace viewer {

int read_key(display::Display& screen) {
  const int code = screen.getch();
  if (code == display::kExtendedKeyPrefix) {
    return 256 + screen.getch();
  }
  return code;
}

Pager make_pager(display::Display& screen, std::FILE* file, const Settings& settings,
                 const Ramp& ramp, int maxx, int maxy) {
  return Pager{
      screen, file, settings, ramp, maxx, maxy, std::make_unique<ColourTable>(colour_table(ramp))};
}

void apply_page_key(Pager& p, int key) {
  Settings& s = p.settings;
  // Sums in int (32 bits) so that no page move near the 16-bit limit wraps.
  const int rows = p.maxy - 20;
  switch (key) {
    case 'q':
    case 'Q':
    case '4':
      if (s.x - p.maxx >= 0) {
        s.x -= p.maxx;
      }
      break;
    case 'd':
    case 'D':
    case '6':
      if (s.x + p.maxx < s.width) {
        s.x += p.maxx;
      }
      break;
    case 'z':
    case 'Z':
    case '8':
      if (s.y - rows >= 0) {
        s.y -= rows;
      }
      break;
    case 'x':
    case 'X':
    case '2':
      if (s.y + rows < s.height) {
        s.y += rows;
      }
      break;
    default:
      break;
  }
}

namespace {

// One row of samples at screen row `screen_y`, in one byte order; `count`
// samples from column `first`.
template <int kMode>
void draw_row(Pager& p, int first, int count, int screen_y) {
  const ColourTable& colours = *p.colours;
  const std::uint8_t* bytes = p.udata.data() + 2 * first;
  for (int X = 0; X < count; ++X) {
    p.screen.putpixel(X, screen_y, colours[sample_bits<kMode>(bytes, X)]);
  }
}

}  // namespace

void draw_window(Pager& p) {
  const Settings& s = p.settings;
  // y * width * 2 + header: at most 32767 * 4096 + 65535, inside 32 bits.
  const long pos = static_cast<long>(s.y) * s.width * 2 + s.header_bytes;
  std::fseek(p.file, pos, SEEK_SET);

  char left[32];
  std::snprintf(left, sizeof left, "Top line=%04d", s.y);
  p.screen.gotoxy(1, 1);
  p.screen.printf("%s", status_row(left).c_str());

  p.screen.bar(0, 20, p.maxx, p.maxy);

  const std::size_t row_bytes = static_cast<std::size_t>(s.width) * 2;
  const int last_row = s.y + (p.maxy - 20);  // exclusive, in int
  const int last_col = s.x + p.maxx;
  int Y = 20;
  for (int j = s.y; j < s.height && j < last_row; ++j, ++Y) {
    if (p.screen.kbhit()) {
      break;
    }
    // A short read (the end of the file) draws only the samples it read.
    const std::size_t got = std::fread(p.udata.data(), 1, row_bytes, p.file);
    const int samples = static_cast<int>(got / 2);
    int end = s.width < last_col ? s.width : last_col;
    if (samples < end) {
      end = samples;
    }
    const int count = end - s.x;
    if (count <= 0) {
      continue;
    }
    if (s.mode == kMotorolaOrder) {
      draw_row<kMotorolaOrder>(p, s.x, count, Y);
    } else {
      draw_row<kIntelOrder>(p, s.x, count, Y);
    }
  }
}

void paging_loop(Pager& p, int first_key) {
  int key = first_key;
  for (;;) {
    if (key == '+') {
      cursor_mode(p.screen, p.settings.x, p.settings.y, p.maxx, p.maxy);
      if (p.screen.quit_requested()) {
        break;
      }
    } else {
      apply_page_key(p, key);
    }
    draw_window(p);
    key = read_key(p.screen);
    if (key == '-' || p.screen.quit_requested()) {
      break;
    }
  }
  p.screen.closegraph();
  print_exit_report(p.screen, p.settings, p.ramp, p.maxx, p.maxy, std::ftell(p.file));
}

}  // namespace viewer
