// A watched folder's frames in one window.
#include "fits/watched_run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "fits/platform/watch_waker.h"
#include "fits/watch_news.h"
#include "viewer/keys.h"
#include "viewer/morvik.h"
#include "viewer/window_title.h"

namespace fits {

namespace {

// Both flags must be clear. A frame failing this test gets no new place in the window's list,
// except the first frame made, which take_first_frame admits by its index.
bool selectable(const WatchedFrame& frame) {
  return !frame.gone && !frame.skipped;
}

// Turns an index of the watched record into a place in the list by searching `mirrored`: with
// mirrored {0, 2, 3}, watched 2 gives 1 and watched 1 gives nothing.
std::optional<std::size_t> list_index(const WatchedRun& run, std::size_t watched) {
  const auto at = std::find(run.mirrored.begin(), run.mirrored.end(), watched);
  if (at == run.mirrored.end()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(at - run.mirrored.begin());
}

void say_all(const std::vector<Notice>& notices, const SayNotice& say) {
  for (const Notice& notice : notices) {
    say(notice);
  }
}

}  // namespace

WatchedRun::WatchedRun(FolderWatch& folder_watch, WatchedFrames watched, const Options& options)
    : watch(folder_watch), frames(std::move(watched)), star_on(options.star) {
  look.options = options;
  // The address is kept, not the value, so copies of `look` read the switch as it stands when they
  // use it.
  look.star_on = &star_on;
}

// The list and `mirrored` are filled only after a frame was made. A null return leaves both empty,
// so show_watched can call this again at each wake-up.
std::unique_ptr<Frame> take_first_frame(WatchedRun& run, const SayNotice& say) {
  std::unique_ptr<Frame> made;
  std::size_t made_index = 0;
  const MakeFrame make = [&](std::size_t index,
                             const std::string& path) -> std::optional<common::Error> {
    // The 0 is a placeholder: the list does not exist yet, and the real index is set once it is
    // built.
    common::Result<std::unique_ptr<Frame>> frame = make_frame(FrameEntry{path, 0}, 0, run.look);
    if (!frame) {
      return frame.error();
    }
    made = std::move(*frame);
    made_index = index;
    return std::nullopt;
  };
  say_all(take_news(run.watch, run.frames, make), say);
  if (!made) {
    return nullptr;
  }
  for (std::size_t i = 0; i < run.frames.frames.size(); ++i) {
    // The made frame is let in whatever its flags, so the lookup of its place below cannot come
    // back empty. With frame 0 good, 1 skipped and 2 made, `mirrored` becomes {0, 2} and the made
    // frame's index is 1.
    if (selectable(run.frames.frames[i]) || i == made_index) {
      run.list.frames.push_back(FrameEntry{frame_path(run.frames, i), 0});
      run.mirrored.push_back(i);
    }
  }
  made->index = *list_index(run, made_index);
  made->entry = run.list.frames[made->index];
  show_frame(run.list, made->index);
  // These must be in `look` before the return, because show_watched builds the window from it.
  run.look.factor = made->plan.shape;
  run.look.range = made->range;
  run.look.equalisation = made->equalisation;
  return made;
}

bool take_window_news(WatchedRun& run, FramesWindow& window, viewer::Pager& pager,
                      const SayNotice& say) {
  bool changed = false;
  const std::size_t counted = run.list.frames.size();
  // New frames a step can go to are counted in order; the one to make is
  // counted once it is made.
  const auto taken = [&] {
    for (std::size_t i = 0; i < run.frames.frames.size(); ++i) {
      // The scan covers the whole record each time, so the list_index test is what keeps a frame
      // from being counted twice.
      if (selectable(run.frames.frames[i]) && run.frames.to_make != i && !list_index(run, i)) {
        // `mirrored` and the window's list grow by one together; if only one did, later places
        // would name the wrong frames.
        run.mirrored.push_back(i);
        window.frame_counted(pager, FrameEntry{frame_path(run.frames, i), 0});
      }
    }
  };
  const FrameLook look = window.look();
  const MakeFrame make = [&](std::size_t index,
                             const std::string& path) -> std::optional<common::Error> {
    common::Result<std::unique_ptr<Frame>> frame = make_frame(FrameEntry{path, 0}, 0, look);
    if (!frame) {
      return frame.error();
    }
    // A frame already listed keeps its place when it is made again. A new one goes to the end:
    // with mirrored {0, 2}, watched 3 gets place 2.
    std::optional<std::size_t> at = list_index(run, index);
    if (!at) {
      run.mirrored.push_back(index);
      window.frame_counted(pager, FrameEntry{path, 0});
      at = run.list.frames.size() - 1;
    }
    (*frame)->index = *at;
    window.show_made(pager, std::move(*frame));
    changed = true;
    return std::nullopt;
  };
  say_all(take_news(run.watch, run.frames, make, taken), say);
  // Files gone (or the folder) are passed by the window's steps; a name
  // written again under the frame shown brings it back.
  for (std::size_t i = 0; i < run.mirrored.size(); ++i) {
    run.list.frames[i].gone = run.frames.frames[run.mirrored[i]].gone;
  }
  // This has to come after take_news, since frame_shown drops whatever is still to be made.
  list_stepped(run);
  return changed || run.list.frames.size() != counted;
}

void list_stepped(WatchedRun& run) {
  // The bound also covers an empty list, where no place has a watched index.
  if (run.list.shown < run.mirrored.size()) {
    frame_shown(run.frames, run.mirrored[run.list.shown]);
  }
}

int show_watched(WatchedRun& run, const OpenFramesScreen& open_screen, const FrameRefused& refused,
                 const SayNotice& say) {
  // Tried before the screen opens, so that the title can already name the frame.
  std::unique_ptr<Frame> first = take_first_frame(run, say);
  const std::string title =
      first ? frame_label(run.list, run.list.shown) : shown_name(run.frames.dir);
  const std::shared_ptr<display::Display> screen = open_screen(viewer::plain_title(title.c_str()));
  viewer::Settings blank;
  blank.exp = 4;
  viewer::Ramp ramp;
  if (const std::optional<int> failed = viewer::start_screen(*screen, blank, &ramp)) {
    return *failed;
  }
  // The window wakes up as soon as the watch has news; the timed wake-up
  // is only a slow second way.
  screen->set_wake_up_every(kWatchFallback_ms);
  // Declared after `screen`, which its callback captures by reference, so the waker is destroyed
  // first.
  WatchWaker waker(run.watch.fd(), [&screen] { screen->wake_up_now(); });
  // An empty folder: the plain title and a blank image area until the
  // first frame.
  while (!first) {
    const int key = viewer::read_key(*screen);
    if (key == '-' || screen->quit_requested()) {
      screen->set_wake_up_every(0);
      screen->closegraph();
      return 0;
    }
    // Other keys do nothing here, as there is no frame yet to act on.
    if (key == display::kWakeUpCode) {
      first = take_first_frame(run, say);
      waker.rearm();
    }
  }
  FramesWindow frames(run.list, run.look, std::move(first), refused);
  frames.set_resting_wake_up(kWatchFallback_ms);
  const viewer::Settings settings = frames.settings();
  // The settings come from the first frame, so they can be checked only now. A refusal is printed
  // after the graphics close, and the status is still 0.
  if (const std::optional<common::Error> error = check_frame_settings(settings)) {
    screen->closegraph();
    screen->printf("%s", error->why.c_str());
    return 0;
  }
  // Replaces the ramp made for the blank screen with one for the frame's own minimum and exponent.
  ramp = viewer::ramp_setup(settings.min, settings.exp, screen->getmaxcolor());
  viewer::Pager pager = viewer::make_pager(*screen, frames.source(), settings, ramp,
                                           screen->getmaxx(), screen->getmaxy());
  viewer::HostKeys host;
  host.key = [&](viewer::Pager& p, int key) {
    // The window sees each key first, wake-ups included, and its answer is joined with that of the
    // news.
    const bool taken = frames.key(p, key);
    if (key == display::kWakeUpCode) {
      const bool changed = take_window_news(run, frames, p, say);
      waker.rearm();
      return changed || taken;
    }
    // Only the user's keys need this call; on a wake-up take_window_news has already told the
    // record.
    if (taken) {
      list_stepped(run);
    }
    return taken;
  };
  host.idle = [&frames](const viewer::Pager& p) { frames.make_ahead(p); };
  pager.screen.set_mouse_events(true);
  // The handlers in `host` refer to locals of this function, so they are valid only while it runs.
  viewer::paging_loop(pager, ' ', viewer::window_title, host);
  return 0;
}

}  // namespace fits
