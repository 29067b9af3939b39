/*
 * Builds library files byte by byte and gives each test its own folders to open them in. Small
 * block builders feed EffectBody or ComboBody, whose result becomes the body of an Item;
 * LibraryFile::Build then adds heads, links and section headers, and WriteFile puts the image on
 * disk. LibraryTest holds the state that successive TEffLibrary objects share. Tests damage the
 * finished image with Put16 and Put32, using the offsets that Build leaves behind.
 */
#pragma once
// Fixtures for the effect library tests: an engine state on private
// folders, a small writer that lays library files out from the documented
// byte layout (independent of the library code), and file helpers.
#include "data/TEffLibrary.h"
#include "engine/TEngineState.h"
#include "engine/TWindowLink.h"
#include "platform/LeBytes.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace libtest {

using Bytes = std::vector<std::uint8_t>;

// The two must be different vectors: inserting a vector's own range into itself is undefined.
inline void Append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

inline Bytes Le16(int value) {
    return {std::uint8_t(value & 0xFF), std::uint8_t((value >> 8) & 0xFF)};
}

inline Bytes Le32(std::int64_t value) {
    const auto v = std::uint32_t(value);
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Seed 3 gives 3, 10, 17 and so on, modulo 256. As 7 is odd, no value repeats within 256 bytes, so
// a lost or shifted byte shows up in a comparison.
inline Bytes Filled(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(seed + i * 7);
    return bytes;
}

// Overwrites in place and never grows the vector, so at + 2 must not pass its end.
inline void Put16(Bytes& b, std::size_t at, int value) {
    LePut16(b.data(), int(at), value);
}
inline void Put32(Bytes& b, std::size_t at, std::int64_t value) {
    LePut32(b.data(), int(at), value);
}

// --- bodies, from the documented layouts ---

// A 32-byte tile block holding the display settings of an item.
struct Display {
    std::uint8_t centred = 1, motion = 0, centrePoint = 0, pivot = 0, centreMode = 0, zoom = 100;
    std::int16_t quarterTurns = 0, rotation = 0;
};

inline Bytes TileBlock(const Display& d) {
    Bytes b(32, 0);
    b[0] = d.centred;
    b[2] = d.motion;
    b[3] = d.centrePoint;
    Put16(b, 8, d.quarterTurns);
    b[10] = d.pivot;
    b[11] = d.centreMode;
    b[27] = d.zoom;
    Put16(b, 28, d.rotation);
    return b;
}

inline Bytes Step(int seed) {
    Bytes s = Filled(20, std::uint8_t(seed));
    return s;
}

inline Bytes TilePart(const Display& d, int steps, int stepSeed = 1) {
    Bytes b = TileBlock(d);
    Append(b, Le32(steps));
    for (int i = 0; i < steps; ++i)
        Append(b, Step(stepSeed + i));
    return b;
}

// A kaleidoscope block of this type whose bytes the record keeps as they are
// (split mode 1 where the type allows one).
inline Bytes QuoBlock(int type, std::uint8_t seed = 3) {
    Bytes b = Filled(32, seed);
    Put16(b, 0, type);
    // Type 30 gets 0 here, type 45 gets 1.
    Put16(b, 10, (type % 10 == 0) ? 0 : 1);
    return b;
}

// A mirror block of this type: kind letter, size marker 206.
inline Bytes MirBlock(int type, std::uint8_t seed = 5) {
    Bytes b = Filled(206, seed);
    b[0] = 'R';
    Put16(b, 2, type);
    Put16(b, 24, 206);
    return b;
}

inline Bytes Polygon(int seed) {
    Bytes p = Filled(136, std::uint8_t(seed));
    Put16(p, 132, 5);
    p[134] = 1;
    p[135] = 0;
    return p;
}

inline Bytes M3DBlock(int type, std::uint8_t seed = 9) {
    Bytes b = Filled(48, seed);
    b[0] = ' ';
    Put16(b, 2, type);
    return b;
}

// A funnel block; the plain shapes keep option 0.
inline Bytes FunBlock(int type, std::uint8_t seed = 11) {
    Bytes b = Filled(32, seed);
    Put16(b, 2, type);
    Put16(b, 14, 0);
    return b;
}

// Joins the block, the optional polygon part and the tile part. Without withPolygonCount the
// polygons are ignored; with it, even an empty list writes its two-byte count of 0. A 206-byte
// mirror block with one polygon and one step gives 206 + 2 + 136 + 32 + 4 + 20 = 400 bytes.
inline Bytes EffectBody(const Bytes& block, const Display& d, int steps,
                        const std::vector<Bytes>& polygons = {}, bool withPolygonCount = false) {
    Bytes b = block;
    if (withPolygonCount) {
        Append(b, Le16(int(polygons.size())));
        for (const Bytes& p : polygons)
            Append(b, p);
    }
    Append(b, TilePart(d, steps));
    return b;
}

struct ComboEntry {
    int kind = 1;
    int elements = 0;
    std::string name;
};

// A negative storedCount writes the true number of entries; another value lets the stored count
// disagree with the entries that follow.
inline Bytes ComboBody(const std::vector<ComboEntry>& entries, int storedCount = -1) {
    Bytes b = Filled(76, 13);
    Put16(b, 28, storedCount < 0 ? int(entries.size()) : storedCount);
    Append(b, Filled(56, 17));
    int seed = 20;
    for (const ComboEntry& e : entries) {
        Bytes entry = Filled(84, std::uint8_t(seed++));
        Put16(entry, 2, e.kind);
        Put16(entry, 28, e.elements);
        Append(b, entry);
        Append(b, Le32(std::int64_t(e.name.size())));
        b.insert(b.end(), e.name.begin(), e.name.end());
        // For kinds up to 100 the element count is stored in the entry but no element bytes follow
        // it.
        if (e.kind > 100 && e.elements > 0)
            for (int k = 0; k < e.elements; ++k)
                Append(b, Filled(8, std::uint8_t(seed + k)));
    }
    return b;
}

// --- items and files ---

struct Item {
    int family = 1100;
    int type = 10;
    std::string name;
    Bytes body;
    std::uint8_t flag = 0;
    std::uint8_t guard = 0;
    std::int16_t version = 57;
    bool signature = true;
};

inline Bytes Head(const Item& item, std::int32_t next) {
    Bytes h(96, 0);
    // Six bytes: the five characters and their terminating zero.
    if (item.signature) std::memcpy(h.data(), "~<!>Q", 6);
    Put16(h, 6, item.type);
    Put32(h, 8, item.family);
    Put32(h, 12, next);
    Put16(h, 16, 4);
    Put16(h, 18, 6);
    Put16(h, 20, 640);
    Put16(h, 22, 480);
    // Longer names are cut at 32 bytes. Byte 56 is never written, so even a full-length name ends
    // in a zero.
    std::memcpy(h.data() + 24, item.name.data(), std::min<std::size_t>(item.name.size(), 32));
    h[57] = item.guard;
    Put16(h, 58, item.version);
    h[62] = 1;
    h[64] = 0x5A;
    h[65] = item.flag;
    for (std::size_t i = 66; i < 96; ++i)
        h[i] = std::uint8_t(i);
    return h;
}

// Taken from the library itself, so these files follow its assignment of families to sections and
// cannot test it.
inline int SectionIndex(int family) {
    return TEffLibrary::SectionOf(family);
}

// Lays a library out: header, eight section headers, then the items in the
// order given, each section's items chained in that order.
struct LibraryFile {
    std::int32_t version = 57;
    std::int32_t sectionCount = 8;
    std::vector<Item> items;
    // Offsets of the items, filled by Build.
    std::vector<std::int32_t> offsets;

    // Offsets are worked out in a first pass because section headers and links point forward to
    // items not yet written. The first item starts at 48 + 8 * 52 = 464.
    Bytes Build() {
        offsets.clear();
        std::int64_t at = 464;
        for (const Item& item : items) {
            offsets.push_back(std::int32_t(at));
            at += 96 + std::int64_t(item.body.size());
        }
        Bytes file(48, 0);
        Put32(file, 0, version);
        Put32(file, 4, sectionCount);
        file[14] = file[15] = file[16] = 1;
        for (int s = 0; s < 8; ++s) {
            Bytes section(52, 0);
            Put32(section, 0, TEffLibrary::kFamilies[std::size_t(s)]);
            int count = 0, flagged = 0;
            std::int32_t first = 0;
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (SectionIndex(items[i].family) != s) continue;
                if (count == 0) first = offsets[i];
                ++count;
                flagged += items[i].flag ? 1 : 0;
            }
            Put32(section, 8, flagged);
            Put32(section, 44, count);
            Put32(section, 48, first);
            Append(file, section);
        }
        // Links to the nearest later item of the same section, or 0 at the end of a chain. With
        // one-step Quo A, Mir B and Quo C at 464, 648 and 986, A links to 986, past B.
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::int32_t next = 0;
            for (std::size_t j = i + 1; j < items.size(); ++j)
                if (SectionIndex(items[j].family) == SectionIndex(items[i].family)) {
                    next = offsets[j];
                    break;
                }
            Append(file, Head(items[i], next));
            Append(file, items[i].body);
        }
        return file;
    }
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed ASSERT returns from this function only, which must be void for that; the calling
    // test runs on, marked as failed.
    ASSERT_TRUE(out.good());
}

// A missing file reads as empty, so the two cannot be told apart here.
inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Records the messages the library shows.
class FakeLink : public TWindowLink {
  public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    // Only records the code; unlike a real end of the process, control returns to the caller.
    void EndProcess(int exitCode) override { exitCodes.push_back(exitCode); }
    std::vector<std::string> messages;
    std::vector<int> exitCodes;
};

// An engine state whose folders live in a private temporary tree.
class LibraryTest : public ::testing::Test {
  protected:
    // The user folder is not created here: WriteFile makes it, or the library has to when a test
    // opens without a file.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root = dir_.path().toStdString() + "/";
        engine.sharedFolder = root + "shared/";
        engine.userFolder = root + "user/";
        engine.tempFolder = root + "tmp/";
        std::filesystem::create_directories(engine.sharedFolder);
        std::filesystem::create_directories(engine.tempFolder);
        engine.versionNumber = 57;
        library.path = engine.userFolder + "QuoLib.qlb";
    }

    std::string UserLib() const { return library.path; }
    std::string Installed() const { return engine.sharedFolder + "BrvLib.qlb"; }
    std::string Backup(char letter) const { return engine.userFolder + "QuoLib" + letter + ".qlb"; }

    // Each call makes a new object over the same state, so what one call opened or indexed is
    // there for the next.
    TEffLibrary Library() { return TEffLibrary(engine, library, &link); }

    // Not const, because Build fills in file.offsets, which the caller can use afterwards.
    void OpenWith(LibraryFile& file) {
        WriteFile(UserLib(), file.Build());
        Library().Open();
    }

    // Names of a section's items in chain order, after indexing.
    std::vector<std::string> Names(int section) {
        // Loading can itself start a repair when the file is damaged, so this call may change the
        // file on disk.
        Library().LoadSection(section);
        return library.itemNames[std::size_t(section)];
    }

    std::string root;
    TEngineState engine;
    TLibState library;
    FakeLink link;

  private:
    QTemporaryDir dir_;
};

} // namespace libtest
