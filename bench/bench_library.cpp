// An item saved into a 50 MB effect library: an item of 250 KB (a long
// tile-shifting table) appended as a new item (arg 1), or written over
// itself (arg 0), each save synced to the disk as the program's saves are.
// The library (210 such items) is laid out from the file's documented
// layout in a temporary folder on the disk, and an appended item taken out
// again between saves (untimed), so every save finds 50 MB; wall-clock
// time, as the syncs are most of a save.
#include "data/TEffLibrary.h"
#include "engine/TActStr.h"
#include "engine/TEngineState.h"
#include "platform/LeBytes.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kItems = 210;
constexpr int kSteps = 12500;
constexpr int kStepSize = 20;
constexpr std::int32_t kFirstItem = 464;

// A kaleidoscope item: its 96-byte head, its 32-byte family block, the
// 32-byte tile block and the step table.
Bytes Item(int index, std::int32_t next) {
    Bytes item(96 + 32 + 32 + 4 + std::size_t(kSteps) * kStepSize, 0);
    std::uint8_t* head = item.data();
    std::memcpy(head, "~<!>Q", 6);
    LePut16(head, 6, 40);
    LePut32(head, 8, 1100);
    LePut32(head, 12, next);
    LePut16(head, 16, 4);
    LePut16(head, 18, 6);
    LePut16(head, 20, 640);
    LePut16(head, 22, 480);
    const std::string name = "Long " + std::to_string(index);
    std::memcpy(head + 24, name.data(), name.size());
    LePut16(head, 58, 57);
    head[62] = 1;
    head[64] = 0x5A;
    std::uint8_t* block = head + 96;
    for (int i = 0; i < 32; ++i)
        block[i] = std::uint8_t(3 + i * 7);
    LePut16(block, 0, 40);
    LePut16(block, 10, 0);
    std::uint8_t* tile = block + 32;
    tile[0] = 1;
    tile[27] = 100;
    LePut32(tile, 32, kSteps);
    std::uint8_t* steps = tile + 36;
    for (int i = 0; i < kSteps * kStepSize; ++i)
        steps[i] = std::uint8_t(index + i * 7);
    return item;
}

Bytes LaidOut() {
    const std::int32_t itemSize = std::int32_t(Item(0, 0).size());
    Bytes file(kFirstItem, 0);
    LePut32(file.data(), 0, 57);
    LePut32(file.data(), 4, 8);
    file[14] = file[15] = file[16] = 1;
    for (int s = 0; s < TEffLibrary::kSections; ++s) {
        std::uint8_t* section = file.data() + 48 + s * 52;
        LePut32(section, 0, TEffLibrary::kFamilies[std::size_t(s)]);
        if (s != 0) continue;
        LePut32(section, 44, kItems);
        LePut32(section, 48, kFirstItem);
    }
    for (int i = 0; i < kItems; ++i) {
        const std::int32_t next = i + 1 < kItems ? kFirstItem + (i + 1) * itemSize : 0;
        const Bytes item = Item(i, next);
        file.insert(file.end(), item.begin(), item.end());
    }
    return file;
}

struct Library {
    QTemporaryDir dir;
    TEngineState engine;
    std::string path;
    Bytes bytes = LaidOut();

    Library() {
        const std::string root = dir.path().toStdString();
        // The lock files and copies kept aside live in the per-user data
        // folder: the benchmark's own.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root + "/data"));
        engine.sharedFolder = root + "/shared/";
        engine.userFolder = root + "/user/";
        engine.tempFolder = root + "/tmp/";
        engine.versionNumber = 57;
        for (const std::string& folder : {engine.sharedFolder, engine.userFolder, engine.tempFolder})
            std::filesystem::create_directories(folder);
        path = engine.userFolder + TEffLibrary::kUserLibraryName;
    }

    void Write() const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.flush();
    }

    // Takes an appended item out again: the headers and the last item's
    // link as they were, and the file's length.
    bool Undo() const {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        const std::size_t last = bytes.size() - Item(0, 0).size();
        const bool undone = fd >= 0 && ::pwrite(fd, bytes.data(), kFirstItem, 0) == kFirstItem &&
                            ::pwrite(fd, bytes.data() + last, 96, off_t(last)) == 96 &&
                            ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        return undone;
    }
};

Library& TheLibrary() {
    static Library library;
    return library;
}

void BM_ItemSaveOn50MbLibrary(benchmark::State& state) {
    const bool append = state.range(0) == 1;
    state.SetLabel(append ? "appended" : "over itself");
    Library& library = TheLibrary();
    library.Write();
    TLibState lib;
    lib.path = library.path;
    TEffLibrary effects(library.engine, lib, nullptr);
    effects.Open();
    TLibItemHead head;
    const std::unique_ptr<TActStr> record = effects.ReadItem(0, 0, &head, nullptr, 0);
    if (!record) {
        state.SkipWithError("the library's first item could not be read");
        return;
    }
    if (append) head.SetName("Added");
    state.counters["libraryMB"] = double(std::filesystem::file_size(library.path)) / (1024.0 * 1024.0);
    for (auto _ : state) {
        if (!effects.WriteItem(0, 0, append, head, record.get())) {
            state.SkipWithError("the item was not saved");
            break;
        }
        if (!append) continue;
        state.PauseTiming();
        if (!library.Undo()) state.SkipWithError("the appended item could not be taken out");
        effects.Open();
        state.ResumeTiming();
    }
    effects.Close();
}
BENCHMARK(BM_ItemSaveOn50MbLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
