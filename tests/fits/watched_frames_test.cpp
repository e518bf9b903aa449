// The watched folder's frames in memory: the fake watch fed event
// sequences, a reader that fails for the names a case says, and what the
// policy made, showed, counted and said.
#include "fits/watched_frames.h"

#include <poll.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fits/platform/fake_folder_watch.h"
#include "fits/watch_news.h"

namespace fits {
namespace {

// Each row's name is printed on failure, so one wrong ending does not hide the results of the
// others.
TEST(FrameNames, CountByTheirEndingInAnyCase) {
  struct Case {
    const char* name;
    bool frame;
  };
  // The false rows hold the edges of the rule. An ending with nothing before it is no frame, so
  // .fits is refused while .hidden.fits counts; .gz counts only after .fits, so a.fit.gz is
  // refused; and the ending must be the last thing in the name, so a.fits.part and a.fits~ are
  // refused.
  const Case cases[] = {
      {"a.fits", true},
      {"a.FITS", true},
      {"a.Fit", true},
      {"a.fts", true},
      {"a.FZ", true},
      {"a.fits.gz", true},
      {"a.FITS.GZ", true},
      {"a.fits.fz", true},
      {"frame 0001.fits", true},
      {"x.fit", true},
      {".hidden.fits", true},
      {".fits", false},
      {".fits.gz", false},
      {"fits", false},
      {"a.gz", false},
      {"a.fit.gz", false},
      {"a.fits.bak", false},
      {"a.fits.part", false},
      {"a.fits~", false},
      {"a.fitsx", false},
      {"a.fi", false},
      {"a.txt", false},
      {"", false},
      {"a_fits", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_frame_name(c.name), c.frame) << c.name;
  }
}

TEST(FramePath, JoinsTheFolderAsTyped) {
  struct Case {
    const char* dir;
    const char* path;
  };
  // One slash is put between folder and name, and only when the folder does not end in one
  // already: DIR and DIR/ give the same path, and / gives /a.fits, not //a.fits. Nothing else is
  // tidied, so ../night/./ keeps its dots.
  const Case cases[] = {{"DIR", "DIR/a.fits"},
                        {"DIR/", "DIR/a.fits"},
                        {".", "./a.fits"},
                        {"/", "/a.fits"},
                        {"../night/./", "../night/./a.fits"}};
  for (const Case& c : cases) {
    WatchedFrames frames = watched_frames(c.dir);
    // A listing of one frame puts a.fits at index 0, the index the path is asked for below.
    take_listing(frames, {{"a.fits", false}});
    EXPECT_EQ(frame_path(frames, 0), c.path) << c.dir;
  }
}

// The third field says whether the event is about a subfolder. The last, how a watched folder
// ended, matters only to kFolderGone, so it is left value-initialised here and in the helpers like
// this one.
WatchEvent written(const std::string& name) {
  return {WatchChange::kWritten, name, false, {}};
}
WatchEvent moved_in(const std::string& name) {
  return {WatchChange::kMovedIn, name, false, {}};
}
WatchEvent gone(const std::string& name) {
  return {WatchChange::kGone, name, false, {}};
}
// The name may look just like a frame's, such as sub.fits or even the shown a.fits; only the true
// in the third field tells the policy to pass it over.
WatchEvent folder_event(WatchChange change, const std::string& name) {
  return {change, name, true, {}};
}
// Lost events cannot be named, so the event carries no name and the policy has to list the folder
// again to learn what changed.
WatchEvent overflow() {
  return {WatchChange::kOverflow, "", false, {}};
}
WatchEvent folder_gone(FolderEnd end) {
  return {WatchChange::kFolderGone, "", false, end};
}

// A listing; a name ending in "/" is a subfolder's.
std::vector<FolderEntry> files(const std::vector<std::string>& names) {
  std::vector<FolderEntry> entries;
  for (const std::string& name : names) {
    // The empty name is ruled out first because back() on an empty string is undefined.
    if (!name.empty() && name.back() == '/') {
      // The slash is a mark of this notation only and is cut off: "sub.fits/" becomes the folder
      // entry sub.fits, which must not be taken for a frame despite its ending.
      entries.push_back({name.substr(0, name.size() - 1), true});
    } else {
      entries.push_back({name, false});
    }
  }
  return entries;
}

// One thing that happens, in a case's order.
struct Act {
  enum class Kind {
    kEvents,      // the watch reports these, and the news is taken
    kStep,        // the user steps by `direction`
    kListing,     // what the folder lists from now on (for a listing after lost events)
    kReadsWell,   // `name` reads well from now on
    kReadsBadly,  // `name` fails to read from now on
    kWatchFails   // the watch's next take fails
  };
  // The kind decides which one of the fields below is read: events for kEvents, direction for
  // kStep, listing for kListing, name for the two reading kinds, and none for kWatchFails. The
  // helpers below fill the fields by position, so a field added or moved here must be followed in
  // each of them.
  Kind kind = Kind::kEvents;
  std::vector<WatchEvent> events;
  int direction = 0;
  std::vector<FolderEntry> listing;
  std::string name;
};

Act events(std::vector<WatchEvent> list) {
  return {Act::Kind::kEvents, std::move(list), 0, {}, ""};
}
Act step_by(int direction) {
  return {Act::Kind::kStep, {}, direction, {}, ""};
}
Act lists(const std::vector<std::string>& names) {
  return {Act::Kind::kListing, {}, 0, files(names), ""};
}
Act reads_well(const std::string& name) {
  return {Act::Kind::kReadsWell, {}, 0, {}, name};
}
Act reads_badly(const std::string& name) {
  return {Act::Kind::kReadsBadly, {}, 0, {}, name};
}
Act watch_fails() {
  return {Act::Kind::kWatchFails, {}, 0, {}, ""};
}

// Gives count written events in one list, numbered from 1: burst(20) runs from f01.fits to
// f20.fits.
std::vector<WatchEvent> burst(int count) {
  std::vector<WatchEvent> list;
  for (int i = 1; i <= count; ++i) {
    // The zero in front keeps name order equal to order of arrival, since f10 would otherwise sort
    // before f2. With two digits this holds up to a count of 99.
    list.push_back(written("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".fits"));
  }
  return list;
}

struct Case {
  const char* what;
  std::vector<std::string> first_listing;
  std::set<std::string> unreadable;  // names whose read fails, "not a FITS file"
  std::vector<Act> acts;
  // What must come of it: the paths tried, in order (made or failed); the
  // name shown ("" for none); [k/n]; following; the lines; still watching.
  std::vector<std::string> tried;
  std::string shown;
  std::size_t number;
  std::size_t count;
  bool following;
  std::vector<std::string> lines;
  // This field and the two after it have defaults, so a row names them only when it differs, and
  // must then give those before them too: the row for night/ spells out true and 1 to reach its
  // folder.
  bool watching = true;
  // The listing at the start counts as one, so a row with lost events expects 2.
  int listings = 1;
  std::string dir = "DIR";
};

// The rows follow the field order of Case. As an example, take the step onto a failing frame:
// c.fits is made first as the last in name order, the step back tries b.fits, which fails, and
// goes on to a.fits. So three paths are tried, b.fits gives one line and leaves the count, and
// a.fits stands at 1 of 2 with following off, because c.fits is newer.
std::vector<Case> event_sequences() {
  return {
      {"the first listing: frames only, in name order, the last shown",
       {"c.fits", "a.FITS", "sub.fits/", "notes.txt", "x.fits.gz", ".fits", "b.fit"},
       {},
       {},
       {"DIR/x.fits.gz"},
       "x.fits.gz",
       4,
       4,
       true,
       {}},
      {"an empty folder shows nothing until its first frame",
       {},
       {},
       {events({written("a.txt")}), events({written("f1.fits")})},
       {"DIR/f1.fits"},
       "f1.fits",
       1,
       1,
       true,
       {}},
      {"a burst never queues: only the newest is made",
       {"a.fits"},
       {},
       {events(burst(20))},
       {"DIR/a.fits", "DIR/f20.fits"},
       "f20.fits",
       21,
       21,
       true,
       {}},
      {"after a step back new frames only count up; the newest followed again",
       {"a.fits", "b.fits"},
       {},
       {step_by(-1), events({written("c.fits")}), step_by(1), step_by(1),
        events({written("d.fits")})},
       {"DIR/b.fits", "DIR/a.fits", "DIR/b.fits", "DIR/c.fits", "DIR/d.fits"},
       "d.fits",
       4,
       4,
       true,
       {}},
      {"a burst after a step back makes nothing",
       {"a.fits", "b.fits"},
       {},
       {step_by(-1), events(burst(20))},
       {"DIR/b.fits", "DIR/a.fits"},
       "a.fits",
       1,
       22,
       false,
       {}},
      {"a frame that fails is skipped with a line and read at its next close",
       {"a.fits"},
       {"b.fits"},
       {events({written("b.fits")}), reads_well("b.fits"), events({written("b.fits")})},
       {"DIR/a.fits", "DIR/b.fits", "DIR/b.fits"},
       "b.fits",
       2,
       2,
       true,
       {"DIR/b.fits: skipped: not a FITS file"}},
      {"a skipped frame that is not closed again stays out",
       {"a.fits"},
       {"b.fits"},
       {events({written("b.fits")}), reads_well("b.fits"), events({written("c.fits")}),
        step_by(-1)},
       {"DIR/a.fits", "DIR/b.fits", "DIR/c.fits", "DIR/a.fits"},
       "a.fits",
       1,
       2,
       false,
       {"DIR/b.fits: skipped: not a FITS file"}},
      {"the last frame listed fails: the one before is shown",
       {"a.fits", "b.fits"},
       {"b.fits"},
       {},
       {"DIR/b.fits", "DIR/a.fits"},
       "a.fits",
       1,
       1,
       true,
       {"DIR/b.fits: skipped: not a FITS file"}},
      {"a step onto a frame that fails goes on past it",
       {"a.fits", "b.fits", "c.fits"},
       {"b.fits"},
       {step_by(-1)},
       {"DIR/c.fits", "DIR/b.fits", "DIR/a.fits"},
       "a.fits",
       1,
       2,
       false,
       {"DIR/b.fits: skipped: not a FITS file"}},
      {"the shown frame written again badly keeps its place and its view",
       {"a.fits"},
       {},
       {reads_badly("a.fits"), events({written("a.fits")}), reads_well("a.fits"),
        events({written("a.fits")})},
       {"DIR/a.fits", "DIR/a.fits", "DIR/a.fits"},
       "a.fits",
       1,
       1,
       true,
       {"DIR/a.fits: skipped: not a FITS file"}},
      {"lost events: the folder listed again, its newest new frame made",
       {"a.fits"},
       {},
       {lists({"a.fits", "c.fits", "b.fits"}), events({overflow()})},
       {"DIR/a.fits", "DIR/c.fits"},
       "c.fits",
       3,
       3,
       true,
       {},
       true,
       2},
      {"lost events with nothing new: a frame gone, the shown one made again",
       {"a.fits", "b.fits"},
       {},
       {lists({"b.fits"}), events({overflow(), overflow()})},
       {"DIR/b.fits", "DIR/b.fits"},
       "b.fits",
       1,
       1,
       true,
       {},
       true,
       2},
      {"lost events after a step back: new frames count, the shown one is read again",
       {"a.fits", "b.fits"},
       {},
       {step_by(-1), lists({"a.fits", "b.fits", "c.fits"}), events({overflow()})},
       {"DIR/b.fits", "DIR/a.fits", "DIR/a.fits"},
       "a.fits",
       1,
       3,
       false,
       {},
       true,
       2},
      {"the folder removed: one line, the frame stays, nothing more is taken",
       {"a.fits", "b.fits"},
       {},
       {events(
            {gone("a.fits"), gone("b.fits"), folder_gone(FolderEnd::kRemoved), written("c.fits")}),
        events({written("d.fits")}), step_by(-1)},
       {"DIR/b.fits"},
       "b.fits",
       1,
       1,
       true,
       {"DIR: no longer watched: the folder was removed"},
       false},
      {"the folder moved away: its frames can no longer be stepped to",
       {"a.fits", "b.fits"},
       {},
       {events({folder_gone(FolderEnd::kMoved)}), step_by(-1)},
       {"DIR/b.fits"},
       "b.fits",
       1,
       1,
       true,
       {"DIR: no longer watched: the folder was moved away"},
       false},
      {"the folder unmounted",
       {"a.fits"},
       {},
       {events({folder_gone(FolderEnd::kUnmounted), folder_gone(FolderEnd::kUnwatched)})},
       {"DIR/a.fits"},
       "a.fits",
       1,
       1,
       true,
       {"DIR: no longer watched: the folder's file system was unmounted"},
       false},
      {"the watch failing ends it with one line",
       {"a.fits"},
       {},
       {watch_fails(), events({written("b.fits")})},
       {"DIR/a.fits"},
       "a.fits",
       1,
       1,
       true,
       {"DIR: no longer watched: Input/output error"},
       false},
      {"files gone: steps pass them",
       {"a.fits", "b.fits", "c.fits", "d.fits"},
       {},
       {events({gone("b.fits"), gone("c.fits")}), step_by(-1), step_by(-1)},
       {"DIR/d.fits", "DIR/a.fits"},
       "a.fits",
       1,
       2,
       false,
       {}},
      {"the shown frame's file gone: still shown and counted, made again when it returns",
       {"a.fits", "b.fits"},
       {},
       {events({gone("b.fits")}), events({written("b.fits")})},
       {"DIR/b.fits", "DIR/b.fits"},
       "b.fits",
       2,
       2,
       true,
       {}},
      {"renamed within the folder: the old name gone, the new one made",
       {"a.fits"},
       {},
       {events({gone("a.fits"), moved_in("z.fits")})},
       {"DIR/a.fits", "DIR/z.fits"},
       "z.fits",
       1,
       1,
       true,
       {}},
      {"a new frame that goes before it is made is not made",
       {"a.fits"},
       {},
       {events({written("b.fits"), gone("b.fits")})},
       {"DIR/a.fits"},
       "a.fits",
       1,
       1,
       true,
       {}},
      {"subfolders, other names and temporary names pass without a word",
       {"a.fits"},
       {},
       {events({folder_event(WatchChange::kWritten, "sub.fits"),
                folder_event(WatchChange::kMovedIn, "night.fits"),
                folder_event(WatchChange::kGone, "a.fits"), written("a.fits.part"),
                written("log.txt"), gone("log.txt")}),
        events({written(".b.fits.tmp"), moved_in("b.FTS")})},
       {"DIR/a.fits", "DIR/b.FTS"},
       "b.FTS",
       2,
       2,
       true,
       {}},
      {"the shown frame written again in place is made again; the count stays",
       {"a.fits"},
       {},
       {events({written("a.fits")}), events({moved_in("a.fits")})},
       {"DIR/a.fits", "DIR/a.fits", "DIR/a.fits"},
       "a.fits",
       1,
       1,
       true,
       {}},
      {"an older frame written again while following makes nothing",
       {"a.fits", "b.fits"},
       {},
       {events({written("a.fits")})},
       {"DIR/b.fits"},
       "b.fits",
       2,
       2,
       true,
       {}},
      {"a step at either end does nothing",
       {"a.fits", "b.fits"},
       {},
       {step_by(1), step_by(-1), step_by(-1)},
       {"DIR/b.fits", "DIR/a.fits"},
       "a.fits",
       1,
       2,
       false,
       {}},
      {"a folder typed with its slash",
       {"a.fits"},
       {"b.fits"},
       {events({written("b.fits")})},
       {"night/a.fits", "night/b.fits"},
       "a.fits",
       1,
       1,
       true,
       {"night/b.fits: skipped: not a FITS file"},
       true,
       1,
       "night/"},
  };
}

// Every row gets a fresh fake watch and fresh records, so rows do not depend on each other's
// order. The state is compared once, after the last act; what happened on the way shows in the
// paths tried and the lines kept, both in order.
TEST(WatchedFrames, FollowEventSequences) {
  for (const Case& c : event_sequences()) {
    SCOPED_TRACE(c.what);
    FakeFolderWatch watch;
    watch.set_listing(files(c.first_listing));
    // A copy, because the acts change which names fail while the row itself is const.
    std::set<std::string> unreadable = c.unreadable;
    std::vector<std::string> tried;
    // Stands in for reading a file. It holds unreadable by reference, so a name made good or bad
    // by an act counts from the very next try.
    const MakeFrame make = [&](std::size_t,
                               const std::string& path) -> std::optional<common::Error> {
      // Noted before the outcome is known, so failed tries are listed as well: a frame that fails
      // once and is made at its next close appears twice.
      tried.push_back(path);
      const std::string name = path.substr(path.rfind('/') + 1);
      if (unreadable.contains(name)) {
        return common::Error{"not a FITS file"};
      }
      return std::nullopt;
    };
    std::vector<std::string> lines;
    // Lines from the start, the news and the steps all go into one list, so a notice said twice or
    // out of order fails the row.
    const auto keep = [&lines](const std::vector<Notice>& notices) {
      for (const Notice& notice : notices) {
        lines.push_back(notice.what + ": " + notice.why);
      }
    };
    common::Result<WatchedFrames> started = start_watched(watch, c.dir);
    // An assertion, since the result is dereferenced next. A failure here leaves the whole test,
    // and the remaining rows do not run.
    ASSERT_TRUE(started.ok());
    // Refers into started, which therefore has to outlive all the acts.
    WatchedFrames& frames = *started;
    // Starting only picks the frame to show, as it is given no way to make one; this call makes
    // it. If the last frame listed fails, the one before is tried within the same call.
    keep(make_pending(frames, make));
    for (const Act& act : c.acts) {
      switch (act.kind) {
        case Act::Kind::kEvents:
          // The act's whole list is pushed before a single take, so the policy sees it as one
          // batch. That is why burst(20) leads to one frame made, f20.fits, and why a file written
          // and gone in the same list is not tried at all. Two events acts mean two takes.
          watch.push(act.events);
          keep(take_news(watch, frames, make));
          break;
        case Act::Kind::kStep:
          keep(step(frames, act.direction, make));
          break;
        case Act::Kind::kListing:
          watch.set_listing(act.listing);
          break;
        case Act::Kind::kReadsWell:
          unreadable.erase(act.name);
          break;
        case Act::Kind::kReadsBadly:
          unreadable.insert(act.name);
          break;
        case Act::Kind::kWatchFails:
          // The failure waits for the next take, so an events act has to follow for it to be seen.
          // In the row that uses it, b.fits is pushed after the failure is set and is never tried.
          watch.fail_next_take(common::Error{"Input/output error"});
          break;
      }
    }
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(frames.shown ? frames.frames[*frames.shown].name : "", c.shown);
    // The number is a place among the frames that count, not an index into the list. Skipped
    // frames and those whose files have gone are left out, except that the shown frame still
    // counts when its file is gone.
    const FrameNumber number = frame_number(frames);
    EXPECT_EQ(number.number, c.number);
    EXPECT_EQ(number.count, c.count);
    // Stepping back turns this off and reaching the newest again turns it on. A step that goes
    // nowhere leaves it alone, so it stays true after a step in a folder no longer watched.
    EXPECT_EQ(frames.following, c.following);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(frames.watching, c.watching);
    // Two overflows in one batch ask for one new listing, not two, so that row also expects 2.
    EXPECT_EQ(watch.listings(), c.listings);
    // Whatever a call chose to make must be made or given up before it returns, so no row may end
    // with a frame still pending.
    EXPECT_FALSE(frames.to_make.has_value());
  }
}

// A view kept of a frame is stale once its generation has moved on.
TEST(WatchedFrames, AFrameWrittenAgainCountsAGeneration) {
  WatchedFrames frames = watched_frames("DIR");
  take_listing(frames, files({"a.fits", "b.fits"}));
  // The entries are indexed below, so a wrong size has to stop the test here.
  ASSERT_EQ(frames.frames.size(), 2u);
  EXPECT_EQ(frames.frames[0].generation, 0);
  // No frame is made in this test: the events alone move the generation on. Both writes count
  // though they come in one batch, so a.fits goes from 0 to 2, while b.fits stays at 0 and no
  // second entry for a.fits appears.
  take_events(frames, {written("a.fits"), written("a.fits")});
  EXPECT_EQ(frames.frames[0].generation, 2);
  EXPECT_EQ(frames.frames[1].generation, 0);
  EXPECT_EQ(frames.frames.size(), 2u);
}

TEST(FakeFolderWatch, PollsReadableWhileEventsWait) {
  FakeFolderWatch watch;
  // poll() skips a negative descriptor and reports nothing for it, so without this check the first
  // "not readable" below could pass for the wrong reason.
  ASSERT_GE(watch.fd(), 0);
  const auto readable = [&watch] {
    pollfd waiting{watch.fd(), POLLIN, 0};
    // A timeout of 0 asks for the state now and does not wait, so the test cannot hang when
    // nothing is there.
    return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
  };
  EXPECT_FALSE(readable());
  watch.push({written("a.fits"), written("b.fits")});
  EXPECT_TRUE(readable());
  common::Result<std::vector<WatchEvent>> taken = watch.take(std::chrono::milliseconds(0));
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(taken->size(), 2u);
  // One take hands over both events and must leave the descriptor quiet; if it stayed readable, a
  // loop waiting on it would wake again and again with nothing to take.
  EXPECT_FALSE(readable());
  watch.push({folder_gone(FolderEnd::kRemoved), written("c.fits")});
  taken = watch.take(std::chrono::milliseconds(0));
  ASSERT_TRUE(taken.ok());
  // Two events were pushed but one comes out: the folder's end is the last thing the watch
  // reports, and c.fits behind it is dropped.
  ASSERT_EQ(taken->size(), 1u);
  EXPECT_EQ((*taken)[0].change, WatchChange::kFolderGone);
  // After the folder's end there is nothing left to wait on, and the descriptor says so by turning
  // to -1.
  EXPECT_EQ(watch.fd(), -1);
  EXPECT_EQ(watch.takes(), 2);
}

}  // namespace
}  // namespace fits
