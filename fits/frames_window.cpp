// Stepping, blinking and re-ranging the frames of one window.
#include "fits/frames_window.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "fits/frame_range.h"
#include "fits/frame_source.h"
#include "fits/readout_star.h"
#include "viewer/grey_map.h"
#include "viewer/packed_colours.h"
#include "viewer/screen_layout.h"

namespace fits {

namespace {

// Page Down and Page Up, as the viewer's keys read them.
constexpr int kPageDownKey = 256 + display::kScanPageDown;
constexpr int kPageUpKey = 256 + display::kScanPageUp;

// Views equal in these four fields share window positions, so the callers carry the pager's x and
// y over unchanged; otherwise the position goes through a FITS pixel and window_at.
bool same_shape(const ViewShape& a, const ViewShape& b) {
  return a.width == b.width && a.height == b.height && a.block == b.block && a.repeat == b.repeat;
}

// The frame's window at `at`, drawn as the pager draws it, `rows` rows of
// `columns` samples at most.
viewer::PageAhead page_of(Frame& frame, const viewer::Settings& s, viewer::WindowAt at, int columns,
                          int rows) {
  const viewer::Ramp ramp = viewer::ramp_setup(s.min, s.exp, display::kColourCount - 1);
  const auto row_bytes = static_cast<std::size_t>(viewer::packed_bytes(display::kScreenWidth_px));
  viewer::PageAhead page;
  page.at = at;
  // Rows that get no samples, below the frame's end or right of it, keep these zeros, so they
  // count as empty.
  page.row_samples.assign(static_cast<std::size_t>(rows), 0);
  page.colours.assign(static_cast<std::size_t>(rows), 0);
  page.packed.resize(static_cast<std::size_t>(rows) * row_bytes);
  page.source_bytes.resize(static_cast<std::size_t>(rows) * viewer::PageAhead::kSourceRow_bytes);
  std::array<std::uint8_t, display::kScreenWidth_px> colours{};
  // The rows the frame still has from at.y down: with a height of 100, at.y 90 and 40 rows asked,
  // 10 are read. A window starting below the frame gives 0, not a negative count.
  const int shown = std::max(0, std::min(rows, s.height - at.y));
  viewer::ImageSource& source = *frame.source;
  // Set once before the loop: the rows are then read one after another, so r and the source's
  // position advance together.
  source.start_at(at.y);
  for (int r = 0; r < shown; ++r) {
    const auto i = static_cast<std::size_t>(r);
    int count = 0;
    page.row_samples[i] =
        source.next_row_in_place(at.x, columns, [&](const viewer::ImageSource::Row& row) {
          // The samples from at.x to the nearest of the frame's edge, the window's edge and the
          // row's end: a width of 1000, at.x 900 and 640 columns give 100. `columns` must not
          // exceed kScreenWidth_px, the room in `colours`.
          count = std::min({s.width, at.x + columns, row.samples}) - at.x;
          if (count <= 0) {
            count = 0;
            return;
          }
          viewer::decode_row(ramp, s.mode, row.window, count, colours.data());
          // A sample is two bytes in the source row; they are kept beside the packed colours, as
          // the row handed to this callback is used only within it.
          std::memcpy(&page.source_bytes[i * viewer::PageAhead::kSourceRow_bytes], row.window,
                      2 * static_cast<std::size_t>(count));
        });
    if (count > 0) {
      page.colours[i] = count;
      viewer::pack_colours(colours.data(), count, &page.packed[i * row_bytes]);
    }
  }
  page.rows = shown;
  page.whole = true;
  return page;
}

}  // namespace

// A view sample may cover several FITS pixels: the left edge is x1 and the top edge y2, since FITS
// rows count upwards while view rows count down.
FitsCorner corner_of(const ViewShape& shape, int x, int y) {
  const PixelSpan span = frame_pixels(shape, x, y);
  return FitsCorner{span.x1, span.y2};
}

std::pair<int, int> window_at(const ViewShape& shape, FitsCorner corner) {
  // The corner may come from a larger frame, so it is brought inside this one first; width and
  // height must be at least 1 for the clamp to be valid.
  const long fx = std::clamp(corner.x, 1L, shape.width);
  const long fy = std::clamp(corner.y, 1L, shape.height);
  // Each FITS pixel fills `repeat` view samples a side. At height 100 and repeat 2, pixel (11, 91)
  // goes to (10 * 2, 9 * 2) = (20, 18).
  if (shape.repeat > 1) {
    return {static_cast<int>((fx - 1) * shape.repeat),
            static_cast<int>((shape.height - fy) * shape.repeat)};
  }
  // Each view sample covers `block` FITS pixels a side, counted from the frame's bottom left. With
  // block 4 and a view height of 25, pixel (11, 91) goes to (10 / 4, 25 - 1 - 90 / 4) = (2, 2).
  return {static_cast<int>((fx - 1) / shape.block),
          static_cast<int>(shape.view_height() - 1 - (fy - 1) / shape.block)};
}

// Equal shapes keep the exact position. Going through the corner would round it: window_at gives
// only multiples of `repeat`, so an x of 21 at repeat 2 could not come back.
std::pair<int, int> FramesWindow::PagerWindow::at_for(const ViewShape& other) const {
  return same_shape(shape, other) ? std::pair{x, y} : window_at(other, corner);
}

// The initialisers run in the order the members are declared: range_ reads shown->range before
// shown_ takes the frame over. Moving range_ below shown_ in the class would read through an
// emptied pointer.
FramesWindow::FramesWindow(FrameList& list, const FrameLook& look, std::unique_ptr<Frame> shown,
                           FrameRefused refused)
    : list_(list),
      look_(look),
      range_(look.range ? *look.range : shown->range),
      shown_(std::move(shown)),
      refused_(std::move(refused)) {
  // With no range given, the levels are the first frame's own, so the equalisation that goes with
  // them is taken from it too.
  if (!look_.range) {
    look_.equalisation = shown_->equalisation;
  }
  show_frame(list_, shown_->index);
  label_ = frame_label(list_, shown_->index);
  source_.show(shown_->source.get());
  log_shown();
}

// The maker thread writes into *ahead_, so it has to end before that is freed; destroying a thread
// still joinable would also end the program.
FramesWindow::~FramesWindow() {
  if (ahead_) {
    ahead_->maker.join();
  }
}

viewer::Settings FramesWindow::settings() {
  return frame_settings(*shown_, label_, range_);
}

// Gives the pager all that changes with the frame or its levels, but leaves settings.x and y
// alone: a caller that changed the view's shape sets them afterwards. The label comes first
// because settings() uses it.
void FramesWindow::hand_to_pager(viewer::Pager& p) {
  label_ = frame_label(list_, shown_->index);
  source_.show(shown_->source.get());
  const viewer::Settings s = settings();
  p.settings.width = s.width;
  p.settings.height = s.height;
  p.settings.file = s.file;
  p.settings.min = s.min;
  p.settings.exp = s.exp;
  p.ramp = viewer::ramp_setup(s.min, s.exp, p.screen.getmaxcolor());
  // Pages drawn ahead were of the frame shown before.
  p.ahead = viewer::PagesAhead{};
  p.drawn.keeps_rows = !source_.rereadable();
  // The rows drawn so far were of the source before, so none of them count for this one.
  p.drawn.rows = 0;
}

// Makes sure the frame can be shown in the window's range, scale and zoom, making its source again
// only when one of them no longer fits. On failure the frame gets back its former range, scale,
// equalisation and plan, the reason is said, and false is returned.
bool FramesWindow::in_range(Frame& frame) {
  // A view of mapped values holds the range's mapping and the scale's in
  // its samples: it is made again for another. Stored samples take the
  // ramp's. A frame made before a zoom is made again at the factor zoomed
  // to.
  const ImageFacts& facts = frame.image->facts();
  const bool mapped = maps_values(look_.options, facts);
  // The equalisations are compared by pointer, so one found anew counts as different even if its
  // contents are equal. They matter only under kHistEq.
  const bool same_map =
      frame.range.z1 == range_.z1 && frame.range.z2 == range_.z2 &&
      (look_.options.scale != Scale::kHistEq || frame.equalisation == look_.equalisation);
  const ViewShape& shape = frame.plan.shape;
  // Until a zoom each frame keeps the factor it was made at; look_.factor is read only once zoom()
  // has set it along with `zoomed`.
  const bool factor_kept =
      !look_.zoomed || same_shape(shape, zoomed_shape(*look_.factor, shape.width, shape.height));
  // An unmapped frame made for 0 to 1000 passes when the window's range is 200 to 800, because
  // settings() gives the pager's ramp the window's range. A mapped frame with that difference is
  // made again.
  if (factor_kept && frame.scale == look_.options.scale && mapped == frame.plan.mapped &&
      (!mapped || same_map)) {
    return true;
  }
  // What the frame's source was made in, for when it cannot be made anew.
  const Range made_range = frame.range;
  const Scale made_scale = frame.scale;
  const std::shared_ptr<const Equalisation> made_equalisation = frame.equalisation;
  const ShowPlan made_plan = frame.plan;
  if (!factor_kept) {
    frame.plan.shape = zoomed_shape(*look_.factor, shape.width, shape.height);
  }
  frame.range = range_;
  frame.scale = look_.options.scale;
  frame.equalisation = look_.equalisation;
  frame.plan.mapped = mapped;
  // Worked out after the shape is updated above, since a new factor can by itself decide whether a
  // view is needed.
  frame.plan.view =
      not_showable(facts).has_value() || !frame.plan.shape.pixel_for_pixel() || mapped;
  // A window drawn ahead of it was drawn in the levels before.
  taken_page_.reset();
  if (&frame == shown_.get()) {
    source_.show(nullptr);  // its source is made anew
  }
  if (std::optional<common::Error> failed = make_source(frame)) {
    frame.range = made_range;
    frame.scale = made_scale;
    frame.equalisation = made_equalisation;
    frame.plan = made_plan;
    if (&frame == shown_.get()) {
      source_.show(frame.source.get());  // the one it had, still shown
    }
    refused_(frame.entry, *failed);
    return false;
  }
  // When the frame is the one shown, source_ is still empty here: the caller must call
  // hand_to_pager before the pager reads again.
  return true;
}

// Gives the frame at `index`, from the one made ahead if it matches, else made here while the
// caller waits. Null means the reason was already said to refused_.
std::unique_ptr<Frame> FramesWindow::take(std::size_t index) {
  std::unique_ptr<Frame> frame;
  if (ahead_) {
    // Waits even when the thread is making another frame; `made` may be read only after the join.
    // A frame or an error for another index is then dropped unsaid.
    ahead_->maker.join();
    const std::unique_ptr<Ahead> ahead = std::move(ahead_);
    common::Result<std::unique_ptr<Frame>> made = std::move(*ahead->made);
    const bool wanted = ahead->index == index;
    if (wanted) {
      if (!made) {
        refused_(list_.frames[index], made.error());
        return nullptr;
      }
      frame = std::move(*made);
      taken_page_ = std::move(ahead->page);
    }
  }
  if (!frame) {
    common::Result<std::unique_ptr<Frame>> made = make_frame(list_.frames[index], index, look());
    if (!made) {
      refused_(list_.frames[index], made.error());
      return nullptr;
    }
    frame = std::move(*made);
  }
  // A frame made ahead before a zoom is made again at the factor zoomed
  // to: the window drawn ahead of it was of the other factor.
  const ViewShape made_at = frame->plan.shape;
  // The look may have changed since the thread took its copy, so a frame made ahead is checked
  // against the present range, scale and zoom.
  if (!in_range(*frame)) {
    return nullptr;
  }
  if (!same_shape(made_at, frame->plan.shape)) {
    taken_page_.reset();
  }
  return frame;
}

void FramesWindow::make_ahead() {
  dropped_.reset();
  source_.offer_page(false);
  // Guesses that the next step goes the way the last one did, forwards before any step.
  const std::size_t index = step_target(list_, direction_);
  const bool held = index == shown_->index || (before_ && before_->index == index) ||
                    (ahead_ && ahead_->index == index);
  if (held) {
    return;
  }
  // One frame is made ahead at a time: one made for another step is let go
  // once it is done, and a frame still being made is left to finish.
  if (ahead_) {
    if (!ahead_->done) {
      return;
    }
    ahead_->maker.join();
    ahead_.reset();
  }
  // On the heap, so that the address the thread holds stays good when take() moves the pointer.
  ahead_ = std::make_unique<Ahead>();
  ahead_->index = index;
  // The thread gets copies of the entry, the look and the window: list_.frames may grow and
  // reallocate, and look_ and range_ may change, while it runs.
  ahead_->maker = std::thread([ahead = ahead_.get(), entry = list_.frames[index], index,
                               frame_look = look(), window = window_]() {
    ahead->made = make_frame(entry, index, frame_look);
    if (window && *ahead->made) {
      Frame& frame = ***ahead->made;
      const std::string label;
      viewer::Settings s = frame_settings(frame, label, frame.range);
      std::tie(s.x, s.y) = window->at_for(frame.plan.shape);
      ahead->page = page_of(frame, s, viewer::WindowAt{s.x, s.y}, window->columns, window->rows);
    }
    // Set last: once it reads true, joining the thread hardly waits, and the frame and its page
    // are complete.
    ahead->done = true;
  });
}

void FramesWindow::make_ahead(const viewer::Pager& p) {
  // Kept in the window, so a later make_ahead() without a pager draws for this same place;
  // put_on_screen compares the place before using such a page.
  window_ = PagerWindow{corner_of(shown_->plan.shape, p.settings.x, p.settings.y),
                        shown_->plan.shape,
                        p.settings.x,
                        p.settings.y,
                        p.maxx,
                        p.maxy - viewer::kImageTop_px};
  make_ahead();
}

// Exchanges the two frames held, so a second call brings the first one back. The frame before is
// checked first; if it cannot be shown, nothing on the screen changes.
bool FramesWindow::swap_with_before(viewer::Pager& p) {
  if (!before_ || !in_range(*before_)) {
    return false;
  }
  const FitsCorner corner = corner_of(shown_->plan.shape, p.settings.x, p.settings.y);
  const ViewShape old_shape = shown_->plan.shape;
  std::swap(shown_, before_);
  show_frame(list_, shown_->index);
  hand_to_pager(p);
  if (!same_shape(old_shape, shown_->plan.shape)) {
    std::tie(p.settings.x, p.settings.y) = window_at(shown_->plan.shape, corner);
  }
  return true;
}

void FramesWindow::step(viewer::Pager& p, int by) {
  // Kept even when the step leads nowhere, as make_ahead picks its frame by it.
  direction_ = by;
  const std::size_t index = step_target(list_, by);
  if (index == shown_->index) {
    return;
  }
  // The frame before is still held, so it is swapped in without being made, and a frame being made
  // ahead is left alone.
  if (before_ && before_->index == index) {
    if (swap_with_before(p)) {
      log_shown();
    }
  } else {
    std::unique_ptr<Frame> next = take(index);
    if (next) {
      put_on_screen(p, std::move(next));
    }
  }
}

void FramesWindow::put_on_screen(viewer::Pager& p, std::unique_ptr<Frame> next) {
  const FitsCorner corner = corner_of(shown_->plan.shape, p.settings.x, p.settings.y);
  const ViewShape old_shape = shown_->plan.shape;
  // With 2 before, 3 shown and 4 coming, 2 is dropped, 3 becomes the one before and 4 is shown.
  // The frame that was shown stays alive, as hand_to_pager still tells its source to stop
  // reporting changes.
  dropped_ = std::move(before_);
  before_ = std::move(shown_);
  shown_ = std::move(next);
  show_frame(list_, shown_->index);
  hand_to_pager(p);
  if (!same_shape(old_shape, shown_->plan.shape)) {
    std::tie(p.settings.x, p.settings.y) = window_at(shown_->plan.shape, corner);
  }
  // The frame's window drawn ahead is the pager's to show, when it was
  // drawn where the pager stands now and in the levels it shows now.
  const viewer::WindowAt at{p.settings.x, p.settings.y};
  // The page was drawn in the frame's own range, hence the test against the window's. It is placed
  // after hand_to_pager, which clears the pages ahead.
  if (taken_page_ && taken_page_->whole && taken_page_->at == at && shown_->range.z1 == range_.z1 &&
      shown_->range.z2 == range_.z2) {
    p.ahead.place_for(at, {at}) = std::move(*taken_page_);
    source_.offer_page(true);
  }
  taken_page_.reset();
  log_shown();
}

// A frame stepped to or come in, not one a blink swaps back and forth.
void FramesWindow::log_shown() {
  if (!look_.star_logged) {
    return;
  }
  // The callback holds its own copies of the logger and the entry, so it does not depend on this
  // window or the frame's entry when a star comes later.
  shown_->source->log_next_star([logged = look_.star_logged, entry = shown_->entry](
                                    const std::optional<Star>& star) { logged(entry, star); });
}

void FramesWindow::stop_blink(viewer::Pager& p) {
  if (blinking_) {
    blinking_ = false;
    p.screen.set_wake_up_every(resting_wake_up_ms_);
  }
}

// Turns the blink on or off; without a frame before there is nothing to blink with. The first swap
// is made at once, the next ones at each wake-up.
void FramesWindow::toggle_blink(viewer::Pager& p) {
  if (blinking_) {
    stop_blink(p);
    return;
  }
  if (!before_) {
    return;
  }
  blinking_ = true;
  p.screen.set_wake_up_every(look_.options.blink_ms);
  swap_with_before(p);
}

void FramesWindow::find_range_anew(viewer::Pager& p) {
  FitsImage& image = *shown_->image;
  image.use_values(shown_->plan.stored ? Values::kStored : Values::kPhysical);
  const common::Result<Range> range =
      limits_range(image, shown_->plan.shape, look_.options.limits, shown_->plan.stored);
  // Back to physical values before the result is looked at, so the failing path leaves the image
  // in that state too.
  image.use_values(Values::kPhysical);
  if (!range) {
    refused_(shown_->entry, range.error());
    return;
  }
  // The frame shown stays in the levels it is shown in when it cannot be
  // shown in the new ones.
  const Range kept = range_;
  const std::shared_ptr<const Equalisation> kept_equalisation = look_.equalisation;
  const auto keep_levels = [&] {
    range_ = kept;
    look_.equalisation = kept_equalisation;
  };
  range_ = *range;
  // The old equalisation belonged to the old range, and equalise_shown does nothing while one is
  // set. range_ is assigned first because the new one is found over it.
  look_.equalisation.reset();
  if (std::optional<common::Error> failed = equalise_shown()) {
    keep_levels();
    refused_(shown_->entry, *failed);
    return;
  }
  // On failure in_range has already restored the frame and said why; only the window's own levels
  // are left to put back.
  if (in_range(*shown_)) {
    hand_to_pager(p);
  } else {
    keep_levels();
  }
}

// Histogram equalisation needs the spread of the samples in the range: found
// on the frame shown when there is none for the range yet.
std::optional<common::Error> FramesWindow::equalise_shown() {
  if (look_.options.scale != Scale::kHistEq || look_.equalisation) {
    return std::nullopt;
  }
  FitsImage& image = *shown_->image;
  image.use_values(shown_->plan.stored ? Values::kStored : Values::kPhysical);
  common::Result<Equalisation> found =
      equalisation_over(image, shown_->plan.shape, range_, shown_->plan.stored);
  image.use_values(Values::kPhysical);
  if (!found) {
    return found.error();
  }
  // A new object each time: its pointer differs from the one a frame holds, which is how in_range
  // knows to make mapped frames again.
  look_.equalisation = std::make_shared<const Equalisation>(std::move(*found));
  return std::nullopt;
}

void FramesWindow::change_scale(viewer::Pager& p, int by) {
  const Scale was = look_.options.scale;
  // Set before equalise_shown and in_range, which both read the scale from look_; each failure
  // below puts the old one back.
  look_.options.scale = scale_after(was, by);
  if (std::optional<common::Error> failed = equalise_shown()) {
    refused_(shown_->entry, *failed);
    look_.options.scale = was;
    return;
  }
  if (in_range(*shown_)) {
    hand_to_pager(p);
  } else {
    look_.options.scale = was;  // the frame shown stays in the scale it is shown in
  }
}

WindowPlace FramesWindow::key_place(const viewer::Pager& p) {
  if (p.crosshair) {
    // The crosshair is kept in view samples, a place in the window's: at xc 350 with the window at
    // x 300, the column is 50.
    return WindowPlace{p.crosshair->xc - p.settings.x, p.crosshair->yc - p.settings.y};
  }
  return WindowPlace{p.maxx / 2, viewer::image_rows(p.maxy) / 2};
}

void FramesWindow::zoom(viewer::Pager& p, const ViewShape& to, WindowPlace place) {
  const ViewShape from = shown_->plan.shape;
  if (same_shape(from, to)) {
    return;
  }
  shown_->plan.shape = to;
  source_.show(nullptr);  // its source is made anew
  if (std::optional<common::Error> failed = make_source(*shown_)) {
    refused_(shown_->entry, *failed);
    // The source is made again at the old shape, since the failed attempt cannot be relied on to
    // have left one; a second failure is said as well.
    shown_->plan.shape = from;
    if (std::optional<common::Error> again = make_source(*shown_)) {
      refused_(shown_->entry, *again);
    }
    hand_to_pager(p);
    return;
  }
  // Recorded only once the shown frame was made at this factor. From then on in_range brings the
  // other frames to it as they come to be shown.
  look_.factor = to;
  look_.zoomed = true;
  // A neighbour made ahead at the factor before is let go, to be made again
  // at this one while the window waits.
  if (ahead_ && ahead_->done) {
    ahead_->maker.join();
    ahead_.reset();
  }
  hand_to_pager(p);
  // Computed from the old position, which hand_to_pager left in place, and the old shape copied at
  // the top.
  std::tie(p.settings.x, p.settings.y) = zoomed_window(from, p.settings.x, p.settings.y, place, to);
}

namespace {

// Keeps a position on the view: 1200 in a length of 1000 becomes 999, a negative one 0. A length
// of 0 gives 0 rather than an upper bound below the lower one.
int clamped(long at, long length) {
  return static_cast<int>(std::clamp(at, 0L, std::max(0L, length - 1)));
}

}  // namespace

bool FramesWindow::mouse(viewer::Pager& p) {
  const std::optional<display::MouseEvent> event = p.screen.take_mouse_event();
  if (!event) {
    return false;
  }
  // Rows count from the top of the image area, so a pointer above it has a negative row and is not
  // over the window.
  const WindowPlace place{event->at.x, event->at.y - viewer::kImageTop_px};
  const bool over_window = place.column >= 0 && place.column < p.maxx && place.row >= 0 &&
                           place.row < viewer::image_rows(p.maxy);
  const ViewShape shape = shown_->plan.shape;
  switch (event->action) {
    case display::MouseAction::kWheelUp:
    case display::MouseAction::kWheelDown:
      if (!over_window) {
        return false;
      }
      stop_blink(p);
      zoom(p,
           event->action == display::MouseAction::kWheelUp ? zoomed_in(shape) : zoomed_out(shape),
           place);
      return true;
    case display::MouseAction::kPress:
      if (!over_window) {
        return false;
      }
      if (event->button == display::MouseButton::kLeft) {
        drag_ = Drag{event->at, p.settings.x, p.settings.y};
        return false;
      }
      if (event->button == display::MouseButton::kMiddle) {
        // Moves the window by the pointer's distance from its centre: at x 100, column 500 and
        // maxx 640, the new x is 100 + 500 - 320 = 280.
        p.settings.x = clamped(static_cast<long>(p.settings.x) + place.column - p.maxx / 2,
                               shape.view_width());
        p.settings.y =
            clamped(static_cast<long>(p.settings.y) + place.row - viewer::image_rows(p.maxy) / 2,
                    shape.view_height());
        p.moved_only = true;
        return true;
      }
      return false;
    case display::MouseAction::kMotion: {
      if (!drag_) {
        return false;
      }
      // Measured from where the drag began, not from the last motion, so clamping at an edge does
      // not add up. Begun at pointer 300 with the window at 100, a pointer at 260 gives 140.
      const int x =
          clamped(static_cast<long>(drag_->x) - (event->at.x - drag_->from.x), shape.view_width());
      const int y =
          clamped(static_cast<long>(drag_->y) - (event->at.y - drag_->from.y), shape.view_height());
      if (x == p.settings.x && y == p.settings.y) {
        return false;
      }
      p.settings.x = x;
      p.settings.y = y;
      p.moved_only = true;
      return true;
    }
    case display::MouseAction::kRelease:
      // Not tied to the pointer being over the window, so a drag released outside it ends too.
      if (event->button == display::MouseButton::kLeft) {
        drag_.reset();
      }
      return false;
  }
  return false;
}

bool FramesWindow::key(viewer::Pager& p, int key) {
  switch (key) {
    case 'i':
    case 'I':
      zoom(p, zoomed_in(shown_->plan.shape), key_place(p));
      return true;
    case 'o':
    case 'O':
      zoom(p, zoomed_out(shown_->plan.shape), key_place(p));
      return true;
    case '1':
      zoom(p, pixel_for_pixel(shown_->plan.shape), key_place(p));
      return true;
    case 'f':
    case 'F':
      zoom(p, whole_frame(shown_->plan.shape), key_place(p));
      return true;
    case display::kMouseCode:
      return mouse(p);
    case 'n':
    case 'N':
    case kPageDownKey:
      // Stopped before the step: otherwise the next wake-up would swap the new frame away again.
      stop_blink(p);
      step(p, 1);
      return true;
    case 'p':
    case 'P':
    case kPageUpKey:
      stop_blink(p);
      step(p, -1);
      return true;
    case 'b':
    case 'B':
      toggle_blink(p);
      return true;
    case 'r':
    case 'R':
      stop_blink(p);
      find_range_anew(p);
      return true;
    case 'c':
    case 'C':
      stop_blink(p);
      change_scale(p, key == 'c' ? 1 : -1);
      return true;
    // Outside a blink the wake-up is not taken as a host key, since a resting period may be
    // running for something else.
    case display::kWakeUpCode:
      if (blinking_) {
        swap_with_before(p);
      }
      return blinking_;
    default:
      // s and S: the star readout on or off; the window is drawn again,
      // its title with it.
      return look_.star_on != nullptr && star_switch_key(key, look_.star_on);
  }
}

void FramesWindow::frame_added(viewer::Pager& p, FrameEntry entry) {
  const std::size_t from = list_.shown;
  if (append_frame(list_, std::move(entry)) && list_.shown != from) {
    // append_frame has moved the list on to the new frame; it is put back so that step() starts
    // from the frame really shown, and makes and shows the next as for a key.
    list_.shown = from;
    step(p, 1);
    show_frame(list_, list_.shown);
    return;
  }
  // Only the count in [k/n] changes.
  label_ = frame_label(list_, shown_->index);
  // Assigning label_ may move its characters, so the pager's pointer into it is taken again each
  // time.
  p.settings.file = label_.c_str();
}

void FramesWindow::frame_counted(viewer::Pager& p, FrameEntry entry) {
  list_.frames.push_back(std::move(entry));
  show_frame(list_, list_.shown);
  label_ = frame_label(list_, shown_->index);
  p.settings.file = label_.c_str();
}

void FramesWindow::show_made(viewer::Pager& p, std::unique_ptr<Frame> made) {
  // The list's entry replaces the one the frame was made with, so later messages and labels go by
  // the list.
  made->entry = list_.frames[made->index];
  if (!in_range(*made)) {
    return;
  }
  stop_blink(p);
  if (made->index != shown_->index) {
    put_on_screen(p, std::move(made));
    return;
  }
  const FitsCorner corner = corner_of(shown_->plan.shape, p.settings.x, p.settings.y);
  const ViewShape old_shape = shown_->plan.shape;
  // The older version goes to dropped_, not before_, so the blink keeps its other frame. It must
  // live past hand_to_pager, which still calls its source.
  dropped_ = std::move(shown_);
  shown_ = std::move(made);
  hand_to_pager(p);
  if (!same_shape(old_shape, shown_->plan.shape)) {
    std::tie(p.settings.x, p.settings.y) = window_at(shown_->plan.shape, corner);
  }
  log_shown();
}

void FramesWindow::say_failed_making() {
  for (Frame* frame : {shown_.get(), before_.get(), dropped_.get()}) {
    if (frame == nullptr || !frame->making || !frame->making->failed() ||
        frame->making_failure_said) {
      continue;
    }
    // The making has ended: this waits for nothing.
    if (const std::optional<common::Error> failed = fits::finish_making(*frame)) {
      refused_(frame->entry, *failed);
      frame->making_failure_said = true;
      // Remembered by the window as well as the frame, because the frame may be freed before
      // finish_making is asked for its answer.
      failure_said_ = true;
    }
  }
}

bool FramesWindow::finish_making() {
  // Detached first, so that no change is reported to the pager while the makings are being
  // stopped.
  source_.show(nullptr);
  bool whole = !failure_said_;
  for (Frame* frame : {shown_.get(), before_.get(), dropped_.get()}) {
    if (frame == nullptr || frame->making_failure_said) {
      continue;
    }
    if (const std::optional<common::Error> failed = fits::finish_making(*frame)) {
      refused_(frame->entry, *failed);
      whole = false;
    }
  }
  return whole;
}

FrameLook FramesWindow::look() const {
  // A copy with the window's range set, so frames made from it come in the levels now on screen
  // rather than finding their own.
  FrameLook kept = look_;
  kept.range = range_;
  return kept;
}

}  // namespace fits
