#pragma once
// A small writer of configuration files for the tests, written from the
// documented layout rather than from the program's writer: each section is
// present only from the version that brought it, and files older than 37
// carry no header (their version then lives in block A bytes 8 to 12).
// Counts can be overridden to make damaged files, and Build records the
// offset at which every section starts, so a test can cut a file there.
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cfgtest {

struct MapRecord {
    std::int32_t code = 0;
    std::int16_t frequency = 1;
    std::uint8_t enabled = 1;
    std::array<std::uint8_t, 9> spare{};
};

struct BuiltFile {
    std::vector<std::uint8_t> bytes;
    // Offset at which each named section starts; "end" is the file size.
    std::map<std::string, std::size_t> offsets;
    std::size_t At(const std::string& name) const { return offsets.at(name); }
};

class CfgFileBuilder {
  public:
    int version = 57;
    std::array<std::uint8_t, 60> blockA{};
    std::vector<std::int32_t> enabledCodes;
    bool withMarker = true;
    std::vector<std::string> gallery;
    std::string pictureFolder;
    std::string audioFolder;
    std::int16_t wanderInterval = 8;
    std::vector<std::int32_t> wanderCodes;
    std::int16_t wanderFirst = 0; // the repeated first code when the list is empty
    std::int16_t roomInterval = 30;
    std::vector<std::int32_t> roomIds;
    std::int16_t roomFirst = 0;
    std::vector<std::string> scripts;
    std::vector<std::int32_t> surfaces;
    std::array<std::uint8_t, 60> blockB{};
    std::vector<MapRecord> maps;
    std::uint8_t headerSpare = 0;

    // Damage: counts written in place of the true ones.
    std::optional<std::int32_t> enabledCountOverride;
    std::optional<std::int32_t> galleryCountOverride;
    // Length field written for the first gallery path instead of its size.
    std::optional<std::int32_t> firstPathLengthOverride;
    std::optional<std::int16_t> wanderCountOverride; // both copies
    std::optional<std::int16_t> roomCountOverride;
    std::optional<std::int32_t> scriptCountOverride;
    std::optional<std::int32_t> surfaceCountOverride;
    std::optional<std::int32_t> mapCountOverride;

    BuiltFile Build() const {
        BuiltFile out;
        auto& b = out.bytes;
        auto mark = [&](const char* name) { out.offsets[name] = b.size(); };
        const int v = version;

        mark("header");
        if (v >= 37) {
            // "Quorella0d.d": bytes 8..12 hold the digits of the version.
            const char text[] = {'Q', 'u',
                                 'o', 'r',
                                 'e', 'l',
                                 'l', 'a',
                                 '0', char('0' + v / 10 % 10),
                                 '.', char('0' + v % 10)};
            b.insert(b.end(), text, text + 12);
            b.push_back(0);
            b.push_back(headerSpare);
        }
        mark("blockA");
        std::array<std::uint8_t, 60> a = blockA;
        if (v < 37) {
            a[8] = std::uint8_t('0' + v / 10 % 10);
            a[9] = std::uint8_t('0' + v % 10);
            for (int i = 10; i <= 12; ++i) {
                if (a[i] >= '0' && a[i] <= '9') a[i] = 0;
            }
        }
        b.insert(b.end(), a.begin(), a.end());
        mark("enabled");
        if (v > 19) {
            Int(b, enabledCountOverride.value_or(std::int32_t(enabledCodes.size())));
            for (std::int32_t code : enabledCodes)
                Int(b, code);
        }
        mark("marker");
        if (v > 33 && withMarker) b.push_back('w');
        mark("gallery");
        Int(b, galleryCountOverride.value_or(std::int32_t(gallery.size())));
        for (std::size_t i = 0; i < gallery.size(); ++i) {
            if (i == 0 && firstPathLengthOverride) {
                Int(b, *firstPathLengthOverride);
                b.insert(b.end(), gallery[i].begin(), gallery[i].end());
            } else {
                Text(b, gallery[i]);
            }
        }
        mark("pictureFolder");
        if (v > 23) Text(b, pictureFolder);
        mark("audioFolder");
        if (v > 32) Text(b, audioFolder);
        mark("wander");
        if (v > 33)
            List(b, out, "wanderCodes", wanderInterval, wanderCodes, wanderFirst, wanderCountOverride);
        mark("rooms");
        if (v >= 37) List(b, out, "roomIds", roomInterval, roomIds, roomFirst, roomCountOverride);
        mark("scripts");
        if (v > 39) {
            Int(b, scriptCountOverride.value_or(std::int32_t(scripts.size())));
            for (const auto& path : scripts)
                Text(b, path);
        }
        mark("surfaces");
        if (v > 44) {
            Int(b, surfaceCountOverride.value_or(std::int32_t(surfaces.size())));
            for (std::int32_t number : surfaces)
                Int(b, number);
        }
        mark("blockB");
        if (v > 45) b.insert(b.end(), blockB.begin(), blockB.end());
        mark("maps");
        if (v > 53) {
            Int(b, mapCountOverride.value_or(std::int32_t(maps.size())));
            for (const MapRecord& m : maps) {
                Int(b, m.code);
                Short(b, m.frequency);
                b.push_back(m.enabled);
                b.insert(b.end(), m.spare.begin(), m.spare.end());
            }
        }
        mark("end");
        return out;
    }

    static void Int(std::vector<std::uint8_t>& b, std::int32_t value) {
        const auto u = std::uint32_t(value);
        for (int i = 0; i < 4; ++i)
            b.push_back(std::uint8_t(u >> (8 * i)));
    }
    static void Short(std::vector<std::uint8_t>& b, std::int16_t value) {
        const auto u = std::uint16_t(value);
        b.push_back(std::uint8_t(u));
        b.push_back(std::uint8_t(u >> 8));
    }
    static void Text(std::vector<std::uint8_t>& b, const std::string& text) {
        Int(b, std::int32_t(text.size()));
        b.insert(b.end(), text.begin(), text.end());
    }

  private:
    static void List(std::vector<std::uint8_t>& b, BuiltFile& out, const char* codesName,
                     std::int16_t interval, const std::vector<std::int32_t>& codes, std::int16_t emptyFirst,
                     std::optional<std::int16_t> countOverride) {
        const std::int16_t count = countOverride.value_or(std::int16_t(codes.size()));
        Short(b, interval);
        Short(b, count);
        out.offsets[std::string(codesName) + "Head2"] = b.size();
        Short(b, count);
        Short(b, codes.empty() ? emptyFirst : std::int16_t(codes.front()));
        out.offsets[codesName] = b.size();
        for (std::int32_t code : codes)
            Int(b, code);
    }
};

inline std::int32_t GetInt(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= std::uint32_t(b.at(at + i)) << (8 * i);
    return std::int32_t(u);
}

inline std::int16_t GetShort(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::int16_t(std::uint16_t(b.at(at) | (b.at(at + 1) << 8)));
}

} // namespace cfgtest
