#pragma once
// A preview's file read that holds every read until the test lets its path
// go, and notes what each read asked for. A released read gives a picture
// of one colour, of the size the test chose for its path (its stored size
// too), so the test sees whose answer a preview shows; a path given no
// picture reads as a file that cannot be read. The state lives as long as
// the last read that uses it, so a read may end after the test let go of
// everything else.
#include "imagelib/ReadStop.h"
#include "imagelib/TPreviewLoader.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class HeldReads {
  public:
    struct Ask {
        std::string path;
        int maxWidth = 0;
        int maxHeight = 0;
    };
    struct Picture {
        int width = 0;
        int height = 0;
        COLORREF color = 0;
    };

    HeldReads() = default;
    // Nothing is left waiting when the test ends.
    ~HeldReads() { ReleaseAll(); }
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;

    // The stand-in to give a TPreviewLoader's reader.
    BrvImgUt::TPreviewLoader::Reader Reader() const {
        return [state = state_](std::unique_ptr<BrvImgUt::TDibImg>& picture, const std::string& path,
                                int maxWidth,
                                int maxHeight) { return state->Read(picture, path, maxWidth, maxHeight); };
    }
    void Give(const std::string& path, int width, int height, COLORREF color) {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->pictures[path] = Picture{width, height, color};
    }
    void Release(const std::string& path) {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->released.insert(path);
        state_->changed.notify_all();
    }
    void ReleaseAll() {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->all = true;
        state_->changed.notify_all();
    }
    // Reads of the path begun.
    int Started(const std::string& path) const {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        int count = 0;
        for (const Ask& ask : state_->asks)
            count += ask.path == path ? 1 : 0;
        return count;
    }
    // Reads that have given their result back.
    int Ended() const {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->ended;
    }
    std::vector<Ask> Asks() const {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->asks;
    }
    // The paths whose reads saw their stop flag set when they were let go.
    std::set<std::string> Stopped() const {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->stopped;
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, Picture> pictures;
        std::set<std::string> released;
        bool all = false;
        std::vector<Ask> asks;
        std::set<std::string> stopped;
        int ended = 0;

        bool Read(std::unique_ptr<BrvImgUt::TDibImg>& picture, const std::string& path, int maxWidth,
                  int maxHeight) {
            std::unique_lock<std::mutex> lock(mutex);
            asks.push_back({path, maxWidth, maxHeight});
            changed.wait(lock, [&] { return all || released.count(path) > 0; });
            if (BrvImgUt::ReadStopAsked()) stopped.insert(path);
            const auto found = pictures.find(path);
            const bool read = found != pictures.end() && Fill(picture, found->second);
            ++ended;
            return read;
        }
        static bool Fill(std::unique_ptr<BrvImgUt::TDibImg>& picture, const Picture& wanted) {
            auto made = std::make_unique<BrvImgUt::TDibImg>();
            if (!made->Create(wanted.width, wanted.height, 0, 0)) return false;
            for (int y = 0; y < made->height; ++y) {
                for (int x = 0; x < made->width; ++x) {
                    std::uint8_t* pixel = made->PixelAt(x, y);
                    pixel[0] = GetBValue(wanted.color);
                    pixel[1] = GetGValue(wanted.color);
                    pixel[2] = GetRValue(wanted.color);
                }
            }
            made->origWidth = wanted.width;
            made->origHeight = wanted.height;
            picture = std::move(made);
            return true;
        }
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
