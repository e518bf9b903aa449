// The window over a run's frames: the frame shown handed to the pager, and
// the keys morvik-fits adds to Morvik's (the pager's host keys): n, N and
// Page Down the next frame, p, P and Page Up the previous one, b and B a
// blink with the frame shown before, r and R the display range found anew,
// s and S the star readout in the title on or off; c the next scale and C
// the one before; i and I zoom in, o and O out, 1 shows a sample a pixel
// and f and F the whole frame, about the window's centre (the crosshair in
// cursor mode). With the mouse: the wheel zooms about the pointer, a drag
// with the left button moves the picture with the pointer and a middle
// click centres the pixel under it.
// Only the frame shown, the one shown before it and one being made ahead
// are held; the files of the others are closed.
// Draws through the viewer; prints nothing itself.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/error.h"
#include "fits/frame_list.h"
#include "fits/frame_maker.h"
#include "fits/zoom.h"
#include "viewer/display/display.h"
#include "viewer/image_source.h"
#include "viewer/pager.h"
#include "viewer/pages_ahead.h"

namespace fits {

// The pager's source: the source of the frame shown, handed on as frames
// change under the one pager.
class ShownSource final : public viewer::ImageSource {
 public:
  // The frame's source shown from now on (nothing: none for now); the
  // word that its rows changed, given by on_change, comes from it alone.
  // The source shown until now is told to stop giving it, so it is to be
  // alive still: show(nullptr) before a shown frame's source is made anew.
  void show(viewer::ImageSource* source) {
    if (target_ != nullptr && changed_) {
      target_->on_change(nullptr);
    }
    target_ = source;
    if (target_ != nullptr && changed_) {
      target_->on_change(changed_);
    }
  }
  std::optional<int> percent_made() const override { return target_->percent_made(); }
  void on_change(std::function<void()> changed) override {
    changed_ = std::move(changed);
    if (target_ != nullptr) {
      target_->on_change(changed_);
    }
  }
  void start_at(int y) override { target_->start_at(y); }
  bool rereadable() const override { return target_->rereadable(); }
  std::optional<std::array<std::uint8_t, 2>> sample_bytes(int i, int j) const override {
    return target_->sample_bytes(i, j);
  }
  long position() const override { return target_->position(); }
  // Pages are drawn ahead as the frame's own source draws them, and the
  // window of a frame made ahead is offered once, to the step that shows it.
  bool draws_ahead() const override { return offer_page_ || target_->draws_ahead(); }
  void offer_page(bool offer) { offer_page_ = offer; }
  void return_to(long position) override { target_->return_to(position); }
  std::string describe(int i, int j, int sample) const override {
    return target_->describe(i, j, sample);
  }

 protected:
  int next_row_through(int first, int count, RowUse use, void* context) override {
    return target_->next_row_in_place(first, count, [&](const Row& row) { use(context, row); });
  }

 private:
  viewer::ImageSource* target_ = nullptr;
  bool offer_page_ = false;
  std::function<void()> changed_;
};

// Said of a frame that could not be made when a step came to it; the frame
// shown stays.
using FrameRefused = std::function<void(const FrameEntry& entry, const common::Error& why)>;

// The FITS pixel at the top-left corner of the window at view column x,
// row y, and the window's (x, y) that puts FITS pixel (fx, fy), clamped
// into the frame, at that corner.
struct FitsCorner {
  long x = 1;
  long y = 1;
};
FitsCorner corner_of(const ViewShape& shape, int x, int y);
std::pair<int, int> window_at(const ViewShape& shape, FitsCorner corner);

class FramesWindow {
 public:
  // Over `list`, its frame shown already made (`shown`), each frame shown
  // in `look` (the first frame's factor and range set).
  FramesWindow(FrameList& list, const FrameLook& look, std::unique_ptr<Frame> shown,
               FrameRefused refused);
  ~FramesWindow();
  FramesWindow(const FramesWindow&) = delete;
  FramesWindow& operator=(const FramesWindow&) = delete;

  // The pager's source, and its settings for the frame shown.
  viewer::ImageSource& source() { return source_; }
  viewer::Settings settings();

  // The host keys: true for a key taken.
  bool key(viewer::Pager& pager, int key);

  // Starts making the frame a step would show next, off this thread,
  // unless it is held or being made already (while the window waits).
  void make_ahead();
  // The same, knowing where the pager stands, so that the frame's window
  // there is drawn ahead too.
  void make_ahead(const viewer::Pager& pager);

  // Added to the list by a watch of a folder: shows it when the list
  // follows the newest (the pager is redrawn by its caller).
  void frame_added(viewer::Pager& pager, FrameEntry entry);
  // Counted at the end of the list, never shown by this (a watched
  // folder's frame the window does not follow, or one to be made).
  void frame_counted(viewer::Pager& pager, FrameEntry entry);
  // A frame of the list made already (in look(), its index set) shown now:
  // in place of the frame shown when it is that frame written anew.
  void show_made(viewer::Pager& pager, std::unique_ptr<Frame> made);
  // How a frame is made to be shown now: the first frame's factor and the
  // display range kept.
  FrameLook look() const;
  // The wake-up period the window keeps while no blink runs (0: none).
  void set_resting_wake_up(int period_ms) { resting_wake_up_ms_ = period_ms; }

  // Says, once, that a read failed under the making of the view of a frame
  // held: the rows made before it stay shown.
  void say_failed_making();
  // Stops the making of the views of the frames held, and waits for it:
  // false, each said unless it was already, for a view whose making a read
  // failed under, or one said before.
  bool finish_making();

  const Frame& shown() const { return *shown_; }
  const Frame* before() const { return before_.get(); }
  bool blinking() const { return blinking_; }

 private:
  void step(viewer::Pager& pager, int by);
  void put_on_screen(viewer::Pager& pager, std::unique_ptr<Frame> next);
  void toggle_blink(viewer::Pager& pager);
  void find_range_anew(viewer::Pager& pager);
  void change_scale(viewer::Pager& pager, int by);
  std::optional<common::Error> equalise_shown();
  void hand_to_pager(viewer::Pager& pager);
  // False when there is no frame before, or it cannot be shown now.
  bool swap_with_before(viewer::Pager& pager);
  std::unique_ptr<Frame> take(std::size_t index);
  bool in_range(Frame& frame);
  void stop_blink(viewer::Pager& pager);
  void log_shown();
  // Shows the frame at `to`, the point under `place` of the window kept
  // under it.
  void zoom(viewer::Pager& pager, const ViewShape& to, WindowPlace place);
  // The place keys zoom about: the crosshair, or the window's centre.
  static WindowPlace key_place(const viewer::Pager& pager);
  // A mouse event taken from the window: true when the window is to be
  // drawn again.
  bool mouse(viewer::Pager& pager);

  FrameList& list_;
  FrameLook look_;
  Range range_;
  std::unique_ptr<Frame> shown_;
  std::unique_ptr<Frame> before_;
  // The frame a step let go of, freed once the window waits, so that the
  // step's drawing does not wait for its file to close.
  std::unique_ptr<Frame> dropped_;
  // The frame being made ahead, on a thread of its own.
  struct Ahead {
    std::size_t index = 0;
    std::optional<common::Result<std::unique_ptr<Frame>>> made;
    // The frame's window where the pager stood, drawn as the pager draws,
    // in the range the frame was made in.
    viewer::PageAhead page;
    std::atomic<bool> done{false};
    std::thread maker;
  };
  std::unique_ptr<Ahead> ahead_;
  // Where the pager stood when the frame ahead was started: the window to
  // draw ahead on a frame of any shape.
  struct PagerWindow {
    FitsCorner corner;
    ViewShape shape;
    int x = 0;
    int y = 0;
    int columns = 0;
    int rows = 0;
    std::pair<int, int> at_for(const ViewShape& other) const;
  };
  std::optional<PagerWindow> window_;
  // The window of the frame a step took from ahead, for the pager.
  std::optional<viewer::PageAhead> taken_page_;
  ShownSource source_;
  std::string label_;
  FrameRefused refused_;
  // A failed making was said while the window showed it.
  bool failure_said_ = false;
  int direction_ = 1;
  bool blinking_ = false;
  int resting_wake_up_ms_ = 0;
  // A drag with the left button: where it began on the screen, and the
  // window's position then.
  struct Drag {
    display::ScreenPoint from;
    int x = 0;
    int y = 0;
  };
  std::optional<Drag> drag_;
};

}  // namespace fits
