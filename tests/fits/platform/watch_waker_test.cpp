// The thread that wakes the window for the folder watch: on the real
// inotify watch of a scratch folder, and on the fake for its re-arming.
// Each wait is for the wake itself, bounded only against a hang.
#include "fits/platform/watch_waker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/platform/descriptor.h"
#include "fits/platform/fake_folder_watch.h"
#include "fits/platform/folder_watch.h"
#include "tests/fits/program_runner.h"

namespace fits {
namespace {

constexpr auto kHangBound = std::chrono::seconds(60);

// The wakes called, counted for the test to wait on.
struct Wakes {
  std::mutex lock;
  std::condition_variable called;
  int count = 0;

  void wake() {
    {
      const std::lock_guard<std::mutex> held(lock);
      ++count;
    }
    called.notify_all();
  }
  // Whether `n` wakes came (false only on a hang); the count then.
  int await(int n) {
    std::unique_lock<std::mutex> held(lock);
    called.wait_for(held, kHangBound, [this, n] { return count >= n; });
    return count;
  }
};

TEST(WatchWaker, AFileClosedInTheFolderWakesWithNoOneAsking) {
  fits_test::Scratch scratch;
  const std::string dir = scratch.file("night");
  std::filesystem::create_directory(dir);
  common::Result<std::unique_ptr<FolderWatch>> watch = watch_folder(dir);
  ASSERT_TRUE(watch) << watch.error().why;
  Wakes wakes;
  WatchWaker waker((*watch)->fd(), [&wakes] { wakes.wake(); });
  {
    common::Descriptor file(
        ::open((dir + "/a.fits").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.valid());
    ASSERT_EQ(::write(file.get(), "x", 1), 1);
    ASSERT_EQ(file.close(), 0);
  }
  ASSERT_EQ(wakes.await(1), 1);
  // The news it woke for is waiting.
  common::Result<std::vector<WatchEvent>> events = (*watch)->take(std::chrono::milliseconds(0));
  ASSERT_TRUE(events);
  EXPECT_TRUE(std::any_of(events->begin(), events->end(), [](const WatchEvent& e) {
    return e.change == WatchChange::kWritten && e.name == "a.fits";
  }));
}

// News left unread wakes once, and again only once re-armed; news taken
// and then new news wakes again.
TEST(WatchWaker, WakesOncePerRearm) {
  FakeFolderWatch watch;
  Wakes wakes;
  WatchWaker waker(watch.fd(), [&wakes] { wakes.wake(); });
  watch.push(WatchEvent{WatchChange::kWritten, "a.fits", false, FolderEnd::kRemoved});
  ASSERT_EQ(wakes.await(1), 1);
  waker.rearm();  // nothing taken: the descriptor is still readable
  ASSERT_EQ(wakes.await(2), 2);
  ASSERT_TRUE(watch.take(std::chrono::milliseconds(0)));
  waker.rearm();
  watch.push(WatchEvent{WatchChange::kWritten, "b.fits", false, FolderEnd::kRemoved});
  EXPECT_EQ(wakes.await(3), 3);
}

// The watch closing its own descriptor (its folder gone) leaves the waker
// on its copy, quiet, and it stops when it goes.
TEST(WatchWaker, OutlivesTheWatchsDescriptor) {
  Wakes wakes;
  auto watch = std::make_unique<FakeFolderWatch>();
  {
    WatchWaker waker(watch->fd(), [&wakes] { wakes.wake(); });
    watch->push(WatchEvent{WatchChange::kWritten, "a.fits", false, FolderEnd::kRemoved});
    ASSERT_EQ(wakes.await(1), 1);
    watch.reset();
    waker.rearm();  // its copy is still readable: the news was never taken
    EXPECT_EQ(wakes.await(2), 2);
  }
}

}  // namespace
}  // namespace fits
