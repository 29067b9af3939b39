#pragma once
// A small writer of script files (.qsc) laid out from the documented format,
// for the script loading and player tests: version header, 80-byte track
// header, 28-byte events, then the events' parameter blocks, the tile steps
// and the room steps.
#include "LibTestSupport.h"

#include "engine/MappingTables.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TQuoStr.h"
#include "engine/TScene.h"

#include <memory>
#include <string>
#include <vector>

namespace scrtest {

using libtest::Append;
using libtest::Bytes;
using libtest::Le16;
using libtest::Le32;
using libtest::Put16;
using libtest::Put32;

struct Event {
    int code = 0;
    int time = 0;
    Bytes block; // what lies at the event's block offset
    int subCode = 0;
};

inline Bytes CountedString(const std::string& text) {
    Bytes b = Le32(std::int64_t(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// A tile step: position, offset, shift, zoom, rotation, motion switch and mode.
inline Bytes TileStep(int x, int y, int offsetX, int offsetY, int shift = 0, int zoom = 100, int rotation = 0,
                      int motionSet = 0, int motion = 0) {
    Bytes s(20, 0);
    Put16(s, 0, x);
    Put16(s, 2, y);
    Put16(s, 4, offsetX);
    Put16(s, 6, offsetY);
    Put16(s, 8, shift);
    Put16(s, 10, zoom);
    Put16(s, 12, rotation);
    s[14] = std::uint8_t(motionSet);
    s[15] = std::uint8_t(motion);
    for (std::size_t i = 16; i < 20; ++i)
        s[i] = std::uint8_t(0xA0 + i);
    return s;
}

inline Bytes RoomStep(int seed) {
    return libtest::Filled(44, std::uint8_t(seed));
}

// A tile-stream block: mode, frames, repeat count, duration, motion mode.
inline Bytes TileBlock(int mode, int first, int last, int repeat = 1, int seconds = 0, int motion = 0) {
    Bytes b(32, 0);
    b[2] = std::uint8_t(motion);
    Put16(b, 4, 8100);
    Put16(b, 6, mode);
    Put32(b, 12, first);
    Put32(b, 16, last);
    Put16(b, 22, repeat);
    Put16(b, 24, seconds);
    return b;
}

inline Bytes RoomBlock(int room, int mode, int first, int last, int repeat = 1, int seconds = 0) {
    Bytes b(64, 0);
    Put16(b, 4, room);
    b[18] = 5;
    Put16(b, 28, mode);
    Put32(b, 32, first);
    Put32(b, 36, last);
    Put16(b, 42, repeat);
    Put16(b, 44, seconds);
    return b;
}

// A picture block recording the source area the script was made on.
inline Bytes PictureBlock(int sourceW, int sourceH, int sourceX = 0, int sourceY = 0,
                          const std::string& path = "pic.jpg", int pictureW = 800, int pictureH = 600,
                          int outputW = 800, int outputH = 600, int mode = 1) {
    Bytes b(32, 0);
    Put16(b, 2, pictureW);
    Put16(b, 4, pictureH);
    Put16(b, 6, outputW);
    Put16(b, 8, outputH);
    Put16(b, 10, sourceW);
    Put16(b, 12, sourceH);
    Put16(b, 14, sourceX);
    Put16(b, 16, sourceY);
    b[18] = 'i';
    b[19] = std::uint8_t(mode);
    Append(b, CountedString(path));
    return b;
}

inline std::string VersionText(int version) {
    // "Quorella" and four characters whose digits give the version.
    return "Quorella0" + std::to_string(version / 10) + "." + std::to_string(version % 10);
}

struct ScriptFile {
    int version = 57;
    std::vector<Event> events;
    std::vector<Bytes> tileSteps; // stored as given (20 bytes, or 12 for old versions)
    std::vector<Bytes> roomSteps;
    // Track header bytes to set after layout (offset, value).
    std::vector<std::pair<std::size_t, std::uint8_t>> trackBytes;
    // Overrides of the stored counts, for damaged files.
    std::int64_t eventCount = -1;
    std::int64_t tileCount = -1;
    std::int64_t roomCount = -1;

    Bytes Build() const {
        Bytes file;
        const std::string text = VersionText(version);
        file.insert(file.end(), text.begin(), text.end());
        file.resize(14, 0);
        const std::size_t trackAt = file.size();
        file.resize(trackAt + 80, 0);
        const std::size_t eventsAt = file.size();
        file.resize(eventsAt + 28 * events.size(), 0);
        std::vector<std::int64_t> blockAt;
        for (const Event& e : events) {
            blockAt.push_back(std::int64_t(file.size()));
            Append(file, e.block);
        }
        const std::int64_t tileAt = std::int64_t(file.size());
        for (const Bytes& s : tileSteps)
            Append(file, s);
        const std::int64_t roomAt = std::int64_t(file.size());
        for (const Bytes& s : roomSteps)
            Append(file, s);

        Put32(file, trackAt + 0, eventCount >= 0 ? eventCount : std::int64_t(events.size()));
        Put32(file, trackAt + 8, tileCount >= 0 ? tileCount : std::int64_t(tileSteps.size()));
        Put32(file, trackAt + 12, tileAt);
        Put32(file, trackAt + 20, roomCount >= 0 ? roomCount : std::int64_t(roomSteps.size()));
        Put32(file, trackAt + 24, roomAt);
        for (const auto& [offset, value] : trackBytes)
            file[trackAt + offset] = value;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const std::size_t at = eventsAt + 28 * i;
            Put16(file, at, events[i].code);
            Put16(file, at + 2, events[i].subCode);
            Put32(file, at + 4, events[i].time);
            Put32(file, at + 8, blockAt[i]);
            for (std::size_t k = 12; k < 28; ++k)
                file[at + k] = std::uint8_t(k);
        }
        return file;
    }
};

// A kaleidoscope effect on show in the engine's view, as a script finds the
// saver's: a frame of the picture's size, and identity tables over the
// picture. False when the view cannot take it.
inline bool ShowIdentityEffect(TEngine& engine, BrvImgUt::TDibImg& picture) {
    const int width = picture.width, height = picture.height;
    engine.optBlock->outputWidth = width;
    engine.optBlock->outputHeight = height;
    TEffView* view = engine.currentView;
    view->frame = std::make_unique<BrvImgUt::TDibImg>();
    if (!view->frame->Create(width, height, 0, 0)) return false;
    view->ComputeOutputRect(width, height);
    view->SetPendingRecord(std::make_unique<TQuoStr>(TQuoParams{}, std::int16_t(10), std::int16_t(0), false));
    if (!view->BeginEffect(view->PendingRecord(), &picture, 16, 12, true, 0)) return false;
    view->ClearPendingRecord();
    MappingTables& t = view->BaseTables();
    for (int m = 0; m < t.Height(); ++m)
        for (int c = 0; c < t.Width(); ++c) {
            t.CoordAt(c, m)[0] = float(c);
            t.CoordAt(c, m)[1] = float(t.Height() - 1 - m);
        }
    view->RenderEffect(0, 0, view->frame.get(), 0, 0);
    view->scene->frameShown = 1;
    return true;
}

} // namespace scrtest
