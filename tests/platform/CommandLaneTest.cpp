// The command lane: commands run in the order given, away from the thread
// that gives them; a seek given while an older one waits takes its place;
// a lane let go of still runs what it holds, its last command last. The
// first command is held at a gate the test opens, so nothing here depends
// on time.
#include "platform/TCommandLane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Kind = TCommandLane::Kind;

// What the commands did, in order, and a gate the first one waits at.
class Record {
  public:
    void Note(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.push_back(what);
        changed_.notify_all();
    }
    // Notes what and then waits until the gate opens (a minute at most, so
    // a broken lane cannot hang the test).
    void NoteAndWait(const std::string& what) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.push_back(what);
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::minutes(1), [this] { return open_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool WaitForCount(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return done_.size() >= count; });
    }
    std::vector<std::string> Done() {
        std::lock_guard<std::mutex> lock(mutex_);
        return done_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> done_;
    bool open_ = false;
};

TEST(CommandLane, RunsInOrderAndANewerSeekTakesThePlaceOfOneWaiting) {
    auto record = std::make_shared<Record>();
    TCommandLane lane;
    EXPECT_FALSE(lane.Busy());
    lane.Post([record] { record->NoteAndWait("seek 1"); }, Kind::Seek);
    // The first seek has begun: it is not replaced.
    ASSERT_TRUE(record->WaitForCount(1));
    lane.Post([record] { record->Note("play"); });
    lane.Post([record] { record->Note("seek 2"); }, Kind::Seek);
    lane.Post([record] { record->Note("pause"); });
    lane.Post([record] { record->Note("seek 3"); }, Kind::Seek);
    lane.Post([record] { record->Note("seek 4"); }, Kind::Seek);
    EXPECT_TRUE(lane.Busy());
    EXPECT_TRUE(lane.Seeking());
    EXPECT_EQ(record->Done(), std::vector<std::string>{"seek 1"});
    record->Open();
    ASSERT_TRUE(record->WaitForCount(4));
    EXPECT_EQ(record->Done(), (std::vector<std::string>{"seek 1", "play", "seek 4", "pause"}));
}

TEST(CommandLane, IsIdleOnceItsCommandsHaveRun) {
    auto record = std::make_shared<Record>();
    TCommandLane lane;
    lane.Post([record] { record->Note("seek"); }, Kind::Seek);
    lane.Post([record] { record->Note("stop"); });
    ASSERT_TRUE(record->WaitForCount(2));
    // The count drops just after the last command returns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (lane.Busy() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(lane.Busy());
    EXPECT_FALSE(lane.Seeking());
}

// Letting go of the lane waits for nothing, and its last command (taking a
// device down) still runs after all the others.
TEST(CommandLane, ALaneLetGoOfRunsWhatItHoldsInOrder) {
    auto record = std::make_shared<Record>();
    {
        auto lane = std::make_unique<TCommandLane>();
        lane->Post([record] { record->NoteAndWait("play"); });
        ASSERT_TRUE(record->WaitForCount(1));
        lane->Post([record] { record->Note("seek"); }, Kind::Seek);
        lane->Post([record] { record->Note("take down"); });
    }
    record->Open();
    ASSERT_TRUE(record->WaitForCount(3));
    EXPECT_EQ(record->Done(), (std::vector<std::string>{"play", "seek", "take down"}));
}

} // namespace
