#pragma once
// The threads of the test's own process, by their ids, to tell which a
// piece of work made and whether they have left.
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace testsupport {

inline std::set<std::string> ThreadsNow() {
    std::set<std::string> threads;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
        threads.insert(entry.path().filename().string());
    return threads;
}

// The threads now that were not there before.
inline std::set<std::string> ThreadsMadeSince(const std::set<std::string>& before) {
    std::set<std::string> made;
    for (const std::string& thread : ThreadsNow())
        if (!before.count(thread)) made.insert(thread);
    return made;
}

// True once none of threads is left; false if some are still there at until
// (a deadline that only a fault reaches).
inline bool AllLeftBy(const std::set<std::string>& threads, std::chrono::steady_clock::time_point until) {
    for (;;) {
        const std::set<std::string> now = ThreadsNow();
        bool stayed = false;
        for (const std::string& thread : threads)
            stayed = stayed || now.count(thread) > 0;
        if (!stayed) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
}

} // namespace testsupport
