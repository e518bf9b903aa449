// Drawing the image window and the page moves.
#include "viewer/pager.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "viewer/cursor.h"
#include "viewer/keys.h"
#include "viewer/packed_colours.h"
#include "viewer/report.h"
#include "viewer/screen_layout.h"
#include "viewer/status_row.h"

namespace viewer {

namespace {

// The image rows a drawing fills, below the status row.
int window_rows(const Pager& p) {
  return image_rows(p.maxy);
}

}  // namespace

Pager make_pager(display::Display& screen, ImageSource& source, const Settings& settings,
                 const Ramp& ramp, int maxx, int maxy) {
  Pager p{screen, source, settings, ramp, maxx, maxy, {}, std::nullopt, {}};
  p.drawn.row_samples.assign(static_cast<std::size_t>(window_rows(p)), 0);
  p.drawn.keeps_rows = !source.rereadable();
  return p;
}

namespace {

// The window's move for a paging key, on settings `s`.
void move_for_key(Settings& s, int maxx, int maxy, int key) {
  // Sums in int (32 bits) so that no page move near the 16-bit limit wraps.
  const int rows = image_rows(maxy);
  switch (key) {
    case 'q':
    case 'Q':
    case '4':
      if (s.x - maxx >= 0) {
        s.x -= maxx;
      }
      break;
    case 'd':
    case 'D':
    case '6':
      if (s.x + maxx < s.width) {
        s.x += maxx;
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

}  // namespace

void apply_page_key(Pager& p, int key) {
  move_for_key(p.settings, p.maxx, p.maxy, key);
}

namespace {

// Reads the rows of the window at `at` from the source, which stands at its
// row at.y, until a key is pending. Each row's window is decoded where the
// source holds it (a fault of a file cut short may stop a decode half way,
// and the decode is made again, for fewer samples); keep(r, bytes, count)
// may copy its `count` samples' bytes while they can be read, and then
// put(r, colours, count, samples) gets its colours. Gives the rows read.
template <typename Keep, typename Put>
int read_window(Pager& p, WindowAt at, Keep&& keep, Put&& put) {
  const Settings& s = p.settings;
  const int last_row = at.y + window_rows(p);  // exclusive, in int
  const int last_col = at.x + p.maxx;
  std::array<std::uint8_t, display::kScreenWidth_px> colours{};
  int r = 0;
  for (int j = at.y; j < s.height && j < last_row; ++j, ++r) {
    if (p.screen.kbhit() != 0) {
      break;
    }
    int count = 0;
    const int samples = p.source.next_row_in_place(at.x, p.maxx, [&](const ImageSource::Row& row) {
      const int end = std::min({s.width, last_col, row.samples});
      count = end - at.x;
      if (count <= 0) {
        return;
      }
      decode_row(p.ramp, s.mode, row.window, count, colours.data());
      keep(r, row.window, count);
    });
    put(r, colours.data(), count, samples);
  }
  return r;
}

// Draws the window at `at` into `page`, from the source, which it moves on,
// keeping the bytes each row's colours come from; the page is whole when no
// key came first.
void draw_page_ahead(Pager& p, WindowAt at, PageAhead& page) {
  const int rows = window_rows(p);
  const auto row_bytes = static_cast<std::size_t>(packed_bytes(display::kScreenWidth_px));
  page.whole = false;
  page.at = at;
  page.row_samples.assign(static_cast<std::size_t>(rows), 0);
  page.colours.assign(static_cast<std::size_t>(rows), 0);
  page.packed.resize(static_cast<std::size_t>(rows) * row_bytes);
  page.source_bytes.resize(static_cast<std::size_t>(rows) * PageAhead::kSourceRow_bytes);
  p.source.start_at(at.y);
  page.rows = read_window(
      p, at,
      [&](int r, const std::uint8_t* bytes, int count) {
        std::memcpy(&page.source_bytes[static_cast<std::size_t>(r) * PageAhead::kSourceRow_bytes],
                    bytes, 2 * static_cast<std::size_t>(count));
      },
      [&](int r, const std::uint8_t* colours, int count, int samples) {
        const auto i = static_cast<std::size_t>(r);
        page.row_samples[i] = samples;
        if (count > 0) {
          page.colours[i] = count;
          pack_colours(colours, count, &page.packed[i * row_bytes]);
        }
      });
  page.whole = page.rows == std::min(rows, p.settings.height - at.y);
}

// The status row, and the window's record emptied for the rows to come.
void start_drawing(Pager& p) {
  const Settings& s = p.settings;
  p.drawn.x = s.x;
  p.drawn.y = s.y;
  p.drawn.rows = 0;

  char left[48];
  const std::optional<int> percent = p.source.percent_made();
  if (percent) {
    std::snprintf(left, sizeof left, "Top line=%04d  reading %d %%", s.y, *percent);
  } else {
    std::snprintf(left, sizeof left, "Top line=%04d", s.y);
  }
  p.screen.gotoxy(kStatusColumn, kStatusTextRow);
  p.screen.printf("%s", status_row(left).c_str());
}

// The page's rows in place and the bytes it was drawn from, row by row.
struct RowsCompared {
  const ImageSource::RowsInPlace& rows;
  const PageAhead& page;
  const std::vector<std::size_t>& bytes;
  bool same = true;
};

void compare_rows(void* context) {
  RowsCompared& c = *static_cast<RowsCompared*>(context);
  for (std::size_t i = 0; i < c.bytes.size(); ++i) {
    if (c.bytes[i] != 0 &&
        std::memcmp(c.rows.window + i * c.rows.stride,
                    &c.page.source_bytes[i * PageAhead::kSourceRow_bytes], c.bytes[i]) != 0) {
      c.same = false;
      return;
    }
  }
}

// True when the source's rows of the page are the bytes it was drawn from:
// each row as many samples long, and the same bytes in the window. The rows
// are read in place at once, as a drawing of the page reads them, so that
// the source is left where that drawing would leave it; a read that faults
// (the file cut short under it) is a difference.
bool source_holds(Pager& p, const PageAhead& page) {
  const int last_col = page.at.x + p.maxx;
  const auto rows = static_cast<std::size_t>(page.rows);
  std::vector<int> samples(rows);
  ImageSource::RowsInPlace in_place;
  p.source.start_at(page.at.y);
  if (!p.source.rows_in_place(page.at.x, p.maxx, page.rows, samples.data(), in_place)) {
    return false;
  }
  std::vector<std::size_t> bytes(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const int count = std::max(std::min({p.settings.width, last_col, samples[i]}) - page.at.x, 0);
    if (samples[i] != page.row_samples[i] || count != page.colours[i]) {
      return false;
    }
    bytes[i] = 2 * static_cast<std::size_t>(count);
  }
  RowsCompared compared{in_place, page, bytes};
  return in_place.guarded(compare_rows, &compared) && compared.same;
}

// Draws the window from the source: cleared first, or drawn over what it
// shows, row by row, so that no row is ever shown blank in between.
void draw_from_source(Pager& p, bool clear);

// The page drawn ahead for the window, when the source holds the bytes it
// was drawn from; the source then stands where a drawing of it leaves it.
// It is shown whole, as a drawing no key came into; a key already waiting
// is read next, as after such a drawing.
const PageAhead* page_to_show(Pager& p) {
  const PageAhead* page = p.ahead.find(WindowAt{p.settings.x, p.settings.y});
  if (page == nullptr || !p.source.draws_ahead() || !source_holds(p, *page)) {
    return nullptr;
  }
  return page;
}

// True when the last drawing drew every row of the window the image has.
bool drawn_whole(const Pager& p) {
  return p.drawn.rows >= std::max(0, std::min(window_rows(p), p.settings.height - p.drawn.y));
}

// The window moved from the last drawing's place to the settings' (x, y),
// the screen's rows moved with it and only the samples that come into view
// read: false, having drawn nothing, when the last drawing cannot be moved
// (not whole, its rows kept, the crosshair on it, or moved a whole window).
bool draw_moved(Pager& p) {
  const int rows = window_rows(p);
  const int dx = p.settings.x - p.drawn.x;
  const int dy = p.settings.y - p.drawn.y;
  if (p.drawn.keeps_rows || p.crosshair || !drawn_whole(p) || std::abs(dx) >= p.maxx ||
      std::abs(dy) >= rows) {
    return false;
  }
  const int old_rows = p.drawn.rows;
  // Rows first, in the order that reads each before it is overwritten,
  // then each row's columns.
  const auto move_row = [&](int r) {
    const int from = r + dy;
    std::uint8_t* row = p.screen.pixel_row(kImageTop_px + r);
    if (from != r) {
      std::memcpy(row, p.screen.pixel_row(kImageTop_px + from), static_cast<std::size_t>(p.maxx));
    }
    const auto kept = static_cast<std::size_t>(p.maxx - std::abs(dx));
    if (dx > 0) {
      std::memmove(row, row + dx, kept);
    } else if (dx < 0) {
      std::memmove(row - dx, row, kept);
    }
  };
  const auto moved = [&](int r) { return r + dy >= 0 && r + dy < old_rows; };
  if (dy >= 0) {
    for (int r = 0; r < rows; ++r) {
      if (moved(r)) {
        move_row(r);
      }
    }
  } else {
    for (int r = rows - 1; r >= 0; --r) {
      if (moved(r)) {
        move_row(r);
      }
    }
  }
  start_drawing(p);
  // The columns that come into view on rows that moved: left or right.
  const int new_first = dx >= 0 ? p.maxx - dx : 0;
  const int new_count = std::abs(dx);
  const Settings& s = p.settings;
  std::array<std::uint8_t, display::kScreenWidth_px> colours{};
  p.source.start_at(s.y);
  int r = 0;
  for (int j = s.y; j < s.height && r < rows; ++j, ++r) {
    const bool whole = !moved(r);
    const int first = whole ? 0 : new_first;
    const int count = whole ? p.maxx : new_count;
    std::uint8_t* row = p.screen.pixel_row(kImageTop_px + r);
    if (count > 0) {
      std::memset(row + first, 0, static_cast<std::size_t>(count));
    }
    const int samples =
        p.source.next_row_in_place(s.x + first, count, [&](const ImageSource::Row& read) {
          const int end = std::min({s.width, s.x + first + count, read.samples});
          const int n = end - (s.x + first);
          if (n > 0) {
            decode_row(p.ramp, s.mode, read.window, n, colours.data());
            std::memcpy(row + first, colours.data(), static_cast<std::size_t>(n));
          }
        });
    p.drawn.row_samples[static_cast<std::size_t>(r)] = samples;
  }
  p.drawn.rows = r;
  // Below the image's last row the window is black.
  if (kImageTop_px + r <= p.maxy) {
    p.screen.bar(0, kImageTop_px + r, p.maxx, p.maxy);
  }
  p.screen.refresh_title();
  return true;
}

}  // namespace

void draw_window(Pager& p) {
  const bool moved_only = p.moved_only;
  p.moved_only = false;
  // Rows read while they were still being made are read again, not moved.
  if (moved_only && !p.drawn_while_making && draw_moved(p)) {
    return;
  }
  const PageAhead* page = page_to_show(p);
  if (page != nullptr) {
    // The rows it holds now; a source still making them may change them.
    p.drawn_while_making = p.source.percent_made().has_value();
    start_drawing(p);
    // What a drawing clears and then draws over is only drawn: the page
    // shows whole, with no frame between.
    const auto row_bytes = static_cast<std::size_t>(packed_bytes(display::kScreenWidth_px));
    for (int r = 0; r < page->rows; ++r) {
      const auto i = static_cast<std::size_t>(r);
      p.drawn.row_samples[i] = page->row_samples[i];
      const int colours = page->colours[i];
      if (colours > 0) {
        unpack_colours(&page->packed[i * row_bytes], colours, p.screen.pixel_row(kImageTop_px + r));
      }
      if (colours <= p.maxx) {
        p.screen.bar(colours, kImageTop_px + r, p.maxx, kImageTop_px + r);
      }
    }
    if (kImageTop_px + page->rows <= p.maxy) {
      p.screen.bar(0, kImageTop_px + page->rows, p.maxx, p.maxy);
    }
    p.drawn.rows = page->rows;
    p.screen.refresh_title();
    return;
  }
  draw_from_source(p, true);
}

void redraw_in_place(Pager& p) {
  if (!p.screen.in_graphics_mode()) {
    p.drawn_while_making = false;
    return;
  }
  draw_from_source(p, false);
}

namespace {

void draw_from_source(Pager& p, bool clear) {
  // Asked before the rows are read: a source whole by now reads the same
  // from here on.
  p.drawn_while_making = p.source.percent_made().has_value();
  p.source.start_at(p.settings.y);
  start_drawing(p);
  if (clear) {
    p.screen.bar(0, kImageTop_px, p.maxx, p.maxy);
  }
  const bool keep = p.drawn.keeps_rows;
  const std::size_t kept_row_bytes = 2 * static_cast<std::size_t>(p.maxx);
  read_window(
      p, WindowAt{p.settings.x, p.settings.y},
      [&](int r, const std::uint8_t* bytes, int count) {
        if (keep) {
          // Grown as rows are drawn, so a short image costs only its rows.
          const std::size_t at = static_cast<std::size_t>(r) * kept_row_bytes;
          if (p.drawn.kept.size() < at + kept_row_bytes) {
            p.drawn.kept.resize(at + kept_row_bytes);
          }
          std::memcpy(&p.drawn.kept[at], bytes, static_cast<std::size_t>(count) * 2);
        }
      },
      [&](int r, const std::uint8_t* colours, int count, int samples) {
        p.drawn.row_samples[static_cast<std::size_t>(p.drawn.rows++)] = samples;
        if (count > 0) {
          std::memcpy(p.screen.pixel_row(kImageTop_px + r), colours,
                      static_cast<std::size_t>(count));
        }
      });
  p.screen.refresh_title();
}

}  // namespace

void draw_ahead(Pager& p) {
  if (p.drawn.keeps_rows || !p.source.draws_ahead()) {
    return;
  }
  // Page down first: paging on through a file is the more common.
  std::vector<WindowAt> wanted;
  for (const int key : {int{'x'}, int{'z'}}) {
    Settings moved = p.settings;
    move_for_key(moved, p.maxx, p.maxy, key);
    if (moved.y != p.settings.y) {
      wanted.push_back(WindowAt{moved.x, moved.y});
    }
  }
  const long position = p.source.position();
  bool read = false;
  for (const WindowAt at : wanted) {
    // A page kept from an earlier wait is drawn again when the file has
    // changed under it since.
    const PageAhead* kept = p.ahead.find(at);
    read = read || kept != nullptr;
    if (kept != nullptr && source_holds(p, *kept)) {
      continue;
    }
    if (p.screen.kbhit() != 0) {
      break;
    }
    draw_page_ahead(p, at, p.ahead.place_for(at, wanted));
    read = true;
  }
  if (read) {
    p.source.return_to(position);
  }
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

bool is_paging_key(int key) {
  switch (key) {
    case 'q':
    case 'Q':
    case '4':
    case 'd':
    case 'D':
    case '6':
    case 'z':
    case 'Z':
    case '8':
    case 'x':
    case 'X':
    case '2':
    case '+':
    case '-':
      return true;
    default:
      return false;
  }
}

void paging_loop(Pager& p, int first_key, TitleMaker title, const HostKeys& host) {
  p.screen.set_title_source(
      [&p, title](std::optional<display::ScreenPoint> pointer) { return title(p, pointer); });
  // Rows that change while the viewer waits (a source still making them)
  // are drawn over the window in place, and the status row says how far.
  p.source.on_change([&p] { p.screen.wake(); });
  int key = first_key;
  for (;;) {
    bool redraw = true;
    if (key == '+') {
      CursorHostKey cursor_host;
      if (host.key) {
        cursor_host = [&p, &host](int cursor_key, int* x, int* y) {
          if (!host.key(p, cursor_key) && (cursor_key != display::kMouseCode || drawn_whole(p))) {
            return false;
          }
          draw_window(p);
          *x = p.settings.x;
          *y = p.settings.y;
          return true;
        };
      }
      cursor_mode(
          p.screen, p.settings.x, p.settings.y, p.maxx, p.maxy,
          [&p](const Cursor* at) {
            p.crosshair = at != nullptr ? std::optional<Cursor>(*at) : std::nullopt;
            p.screen.refresh_title();
          },
          cursor_host);
      if (p.screen.quit_requested()) {
        break;
      }
    } else if (is_paging_key(key) || !host.key || !host.key(p, key)) {
      // A wake-up the host had no use for changed nothing to draw; nor
      // did a mouse event, unless it cut the last drawing short.
      redraw = key != display::kWakeUpCode && (key != display::kMouseCode || !drawn_whole(p));
      apply_page_key(p, key);
    }
    if (redraw) {
      draw_window(p);
    }
    p.screen.set_idle_task([&p, &host] {
      if (host.idle) {
        host.idle(p);
      }
      draw_ahead(p);
    });
    if (p.drawn_while_making) {
      p.screen.set_wake_task([&p, &host] {
        redraw_in_place(p);
        if (!p.drawn_while_making && host.making_ended) {
          host.making_ended();
        }
        return p.drawn_while_making;
      });
    }
    key = read_key(p.screen);
    p.screen.set_wake_task(nullptr);
    p.screen.set_idle_task(nullptr);
    if (key == '-' || p.screen.quit_requested()) {
      break;
    }
  }
  p.source.on_change(nullptr);
  p.screen.set_title_source(nullptr);
  p.screen.closegraph();
  print_exit_report(p.screen, p.settings, p.ramp, p.maxx, p.maxy, p.source.position());
}

}  // namespace viewer
