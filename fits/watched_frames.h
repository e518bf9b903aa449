// The frames of a watched folder, as a plain record and the functions that
// change it: which names are frames, the first listing, each frame closed
// or renamed in, the one frame to make next, a frame that failed to read,
// files gone, the folder gone, and steps from the frame shown.
// Pure: it reads no file and prints nothing. The caller takes the watch's
// events (fits/platform/folder_watch.h), makes the frame it is told to, and
// prints the notices it is given.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "fits/platform/folder_watch.h"

namespace fits {

// Whether a folder's name is a frame's: it ends in .fits, .fit, .fts, .fz
// or .fits.gz, in any case, after at least one other character.
bool is_frame_name(std::string_view name);

struct WatchedFrame {
  std::string name;  // the file's name in the folder
  // Counts the closes and renames in that this entry has seen after its
  // first: a view made of the frame at an earlier generation is stale.
  int generation = 0;
  bool skipped = false;  // its last read failed: steps pass it until it is closed again
  bool gone = false;     // deleted, renamed away or closed again under a newer entry
};

// One line for standard error, which the program prints as
// "morvik-fits: <what>: <why>".
struct Notice {
  std::string what;
  std::string why;
};

struct WatchedFrames {
  std::string dir;  // the folder as typed
  // The frames of the first listing in name order, then each new one at the
  // end as it comes. Entries are never removed, so an index names one frame
  // for as long as the record lives.
  std::vector<WatchedFrame> frames;
  std::optional<std::size_t> shown;  // the frame on screen; none before the first
  // The frame shown is the newest, and a new frame takes its place.
  bool following = true;
  // The one frame to make and show next; a newer one replaces it, so a
  // burst never queues.
  std::optional<std::size_t> to_make;
  // Events were lost: the folder is to be listed again (take_listing).
  bool list_again = false;
  bool watching = true;  // false once the folder has gone
};

WatchedFrames watched_frames(std::string dir);

// The folder's name joined with a frame's, as the title and the notices
// show it: "DIR/x.fits" ("DIR/" as typed keeps its one slash).
std::string frame_path(const WatchedFrames& frames, std::size_t index);

// A listing of the folder: the first, or the one after lost events. Names
// not yet listed (and those skipped, whose close may have been lost) come
// at the end in name order, the last of them to make while following;
// listed ones missing from it are gone; those still there may have changed
// unseen, so each counts a generation more, and the frame shown is made
// again when no new one is to be made.
void take_listing(WatchedFrames& frames, const std::vector<FolderEntry>& listing);

// The watch's events, in order. Subfolders and other names are passed
// over. The folder gone gives the one notice, and from then on nothing
// changes but by the user's steps.
std::optional<Notice> take_events(WatchedFrames& frames, const std::vector<WatchEvent>& events);

// The frame list's own record of what is on screen: after a step, or once
// a frame to make was made. The frame shown follows when no newer frame
// can be stepped to; whatever was to be made is dropped.
void frame_shown(WatchedFrames& frames, std::size_t index);

// A frame that could not be read: left out of the steps and the count
// until it is closed again, unless it is the frame shown (whose last good
// view stays). The notice names it: "DIR/x.fits", "skipped: <why>".
Notice frame_failed(WatchedFrames& frames, std::size_t index, const common::Error& why);

// The frame a step goes to: the next (+1) or previous (-1) one that is
// neither gone nor skipped; none at either end, or before the first frame.
std::optional<std::size_t> step_target(const WatchedFrames& frames, int direction);

// [k/n] of the title: n the frames a step can go to, and the frame shown
// among them even when its file has gone; k the shown one's place, from 1
// (0 with none shown).
struct FrameNumber {
  std::size_t number = 0;
  std::size_t count = 0;
};
FrameNumber frame_number(const WatchedFrames& frames);

// Makes a frame and puts it on screen (the frame list's part): given its
// index and path, gives back why it could not, or nothing once it shows.
using MakeFrame =
    std::function<std::optional<common::Error>(std::size_t index, const std::string& path)>;

// Makes the frame to make, if there is one. When it fails it is skipped
// with a notice; while no frame has been shown yet, the newest frame before
// it is tried in its place, and so on down the list.
std::vector<Notice> make_pending(WatchedFrames& frames, const MakeFrame& make);

// A step by the user: makes the step's target; one that fails is skipped
// with a notice and the step goes on past it. Nothing happens at an end.
std::vector<Notice> step(WatchedFrames& frames, int direction, const MakeFrame& make);

}  // namespace fits
