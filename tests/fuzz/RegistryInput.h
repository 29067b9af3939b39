#pragma once
// The registry target's input: a list of values, each a byte naming one of
// the blocks below (modulo their count), a length byte and that many bytes
// (fewer when the input ends), written to the user's program key.
#include "engine/TEngineState.h"
#include "platform/RegistryStore.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace RegistryInput {

inline constexpr const char* kBlockNames[] = {"QuoOpts",  "QexOpts",  "PattOpts", "CmbPtOpts", "AnClOpts",
                                              "MaskOpts", "MirrPrms", "FunlPrms", "RoomOpts",  "ScrOpts"};
inline constexpr std::size_t kBlockCount = sizeof kBlockNames / sizeof kBlockNames[0];

inline void Store(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    while (at + 2 <= size) {
        const char* name = kBlockNames[data[at] % kBlockCount];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        at += 2;
        RegistryStore::WriteBinary(kProgramKey, name, std::vector<std::uint8_t>(data + at, data + at + length));
        at += length;
    }
}

// The input that stores the blocks in order.
inline std::vector<std::uint8_t> Encode(const std::vector<std::vector<std::uint8_t>>& blocks) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < blocks.size() && i < kBlockCount; ++i) {
        out.push_back(std::uint8_t(i));
        out.push_back(std::uint8_t(blocks[i].size()));
        out.insert(out.end(), blocks[i].begin(), blocks[i].end());
    }
    return out;
}

} // namespace RegistryInput
