#pragma once
// A named pipe in the place of a picture file: whoever opens it to read
// waits until the test hands over the picture's bytes, as a file on a disk
// that does not answer would make it wait. The bytes are written from a
// thread of its own once Deliver is called, or after giveUpMs at the latest
// (so that a reader that waits for them where it must not, on the window's
// thread, is let go and the test can tell that it waited).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FifoPicture {
  public:
    FifoPicture(std::string path, std::vector<std::uint8_t> bytes, int giveUpMs = 20000)
        : path_(std::move(path)), bytes_(std::move(bytes)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        if (made_) writer_ = std::thread([this, giveUpMs] { Write(giveUpMs); });
    }
    ~FifoPicture() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            go_ = true;
            cancelled_ = true;
        }
        changed_.notify_all();
        if (writer_.joinable()) writer_.join();
    }
    FifoPicture(const FifoPicture&) = delete;
    FifoPicture& operator=(const FifoPicture&) = delete;

    bool Made() const { return made_; }
    // Lets the bytes go to the reader (the first one to open the pipe).
    void Deliver() {
        const std::lock_guard<std::mutex> lock(mutex_);
        go_ = true;
        changed_.notify_all();
    }
    // The bytes have been let go (by Deliver or by giving up).
    bool Delivered() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return delivered_;
    }

  private:
    void Write(int giveUpMs) {
        // A reader that closes early makes the write fail, not the process.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(giveUpMs), [this] { return go_; });
        delivered_ = true;
        // Opened without waiting, so the end of the test is never held by a
        // reader that never came: no reader yet gives ENXIO, and a new try.
        // At the end one try is still made, so a reader waiting then is let go.
        int fd = -1;
        for (;;) {
            fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0 || errno != ENXIO || cancelled_) break;
            changed_.wait_for(lock, std::chrono::milliseconds(2), [this] { return cancelled_; });
        }
        lock.unlock();
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        std::size_t done = 0;
        while (done < bytes_.size()) {
            const ssize_t wrote = ::write(fd, bytes_.data() + done, bytes_.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) break;
            done += std::size_t(wrote);
        }
        ::close(fd);
    }

    std::string path_;
    std::vector<std::uint8_t> bytes_;
    bool made_ = false;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool go_ = false;
    bool cancelled_ = false;
    bool delivered_ = false;
    std::thread writer_;
};
