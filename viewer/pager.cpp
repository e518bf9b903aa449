// Drawing the image window and the page moves.
#include "viewer/pager.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "viewer/cursor.h"
#include "viewer/file_source.h"
#include "viewer/keys.h"
#include "viewer/report.h"
#include "viewer/screen_layout.h"
#include "viewer/status_row.h"
#include "viewer/window_title.h"

namespace viewer {

namespace {

Pager pager_on(display::Display& screen, std::unique_ptr<ImageSource> own, ImageSource& source,
               const Settings& settings, const Ramp& ramp, int maxx, int maxy) {
  Pager p{screen, std::move(own), source, settings, ramp, maxx, maxy, {}, std::nullopt};
  const int rows = maxy - kImageTop_px > 0 ? maxy - kImageTop_px : 0;
  p.drawn.row_samples.assign(static_cast<std::size_t>(rows), 0);
  p.drawn.keeps_rows = !source.rereadable();
  return p;
}

}  // namespace

Pager make_pager(display::Display& screen, ImageSource& source, const Settings& settings,
                 const Ramp& ramp, int maxx, int maxy) {
  return pager_on(screen, nullptr, source, settings, ramp, maxx, maxy);
}

Pager make_pager(display::Display& screen, ImageFile& file, const Settings& settings,
                 const Ramp& ramp, int maxx, int maxy) {
  auto own = std::make_unique<FileSource>(file, settings);
  ImageSource& source = *own;
  return pager_on(screen, std::move(own), source, settings, ramp, maxx, maxy);
}

void apply_page_key(Pager& p, int key) {
  Settings& s = p.settings;
  // Sums in int (32 bits) so that no page move near the 16-bit limit wraps.
  const int rows = p.maxy - kImageTop_px;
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

void draw_window(Pager& p) {
  const Settings& s = p.settings;
  p.source.start_at(s.y);
  p.drawn.x = s.x;
  p.drawn.y = s.y;
  p.drawn.rows = 0;

  char left[32];
  std::snprintf(left, sizeof left, "Top line=%04d", s.y);
  p.screen.gotoxy(kStatusColumn, kStatusTextRow);
  p.screen.printf("%s", status_row(left).c_str());

  p.screen.bar(0, kImageTop_px, p.maxx, p.maxy);

  const int last_row = s.y + (p.maxy - kImageTop_px);  // exclusive, in int
  const int last_col = s.x + p.maxx;
  const bool keep = p.drawn.keeps_rows;
  const std::size_t kept_row_bytes = 2 * static_cast<std::size_t>(p.maxx);
  std::array<std::uint8_t, display::kScreenWidth_px> colours;
  int Y = kImageTop_px;
  for (int j = s.y; j < s.height && j < last_row; ++j, ++Y) {
    if (p.screen.kbhit() != 0) {
      break;
    }
    // The row's window is decoded where the source holds it, into
    // `colours` (a fault of a file cut short may stop a decode half way,
    // and the decode is made again, for fewer samples), then put on the
    // screen.
    int count = 0;
    const int samples = p.source.next_row_in_place(s.x, p.maxx, [&](const ImageSource::Row& row) {
      const int end = std::min({s.width, last_col, row.samples});
      count = end - s.x;
      if (count <= 0) {
        return;
      }
      decode_row(p.ramp, s.mode, row.window, count, colours.data());
      if (keep) {
        // Grown as rows are drawn, so a short image costs only its rows.
        const std::size_t at = static_cast<std::size_t>(Y - kImageTop_px) * kept_row_bytes;
        if (p.drawn.kept.size() < at + kept_row_bytes) {
          p.drawn.kept.resize(at + kept_row_bytes);
        }
        std::memcpy(&p.drawn.kept[at], row.window, static_cast<std::size_t>(count) * 2);
      }
    });
    p.drawn.row_samples[static_cast<std::size_t>(p.drawn.rows++)] = samples;
    if (count > 0) {
      std::memcpy(p.screen.pixel_row(Y), colours.data(), static_cast<std::size_t>(count));
    }
  }
  p.screen.refresh_title();
}

std::optional<int> drawn_sample(const Pager& p, int i, int j) {
  const DrawnWindow& d = p.drawn;
  const int r = j - d.y;
  if (r < 0 || r >= d.rows || i < d.x || i >= d.x + p.maxx || i >= p.settings.width ||
      i >= d.row_samples[static_cast<std::size_t>(r)]) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 2> bytes{};
  if (d.keeps_rows) {
    const std::size_t at = static_cast<std::size_t>(r) * 2 * p.maxx + 2L * (i - d.x);
    bytes = {d.kept[at], d.kept[at + 1]};
  } else {
    const auto read = p.source.sample_bytes(i, j);
    if (!read) {
      return std::nullopt;
    }
    bytes = *read;
  }
  return decode(bytes.data(), 0, p.settings.mode);
}

void paging_loop(Pager& p, int first_key) {
  p.screen.set_title_source(
      [&p](std::optional<display::ScreenPoint> pointer) { return window_title(p, pointer); });
  int key = first_key;
  for (;;) {
    if (key == '+') {
      cursor_mode(p.screen, p.settings.x, p.settings.y, p.maxx, p.maxy, [&p](const Cursor* at) {
        p.crosshair = at != nullptr ? std::optional<Cursor>(*at) : std::nullopt;
        p.screen.refresh_title();
      });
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
  p.screen.set_title_source(nullptr);
  p.screen.closegraph();
  print_exit_report(p.screen, p.settings, p.ramp, p.maxx, p.maxy, p.source.position());
}

}  // namespace viewer
