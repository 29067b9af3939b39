#pragma once
// The 96-byte head in front of every effect library item: signature, codes,
// the link to the next item of its section, the picture area the effect was
// stored on, its name and a few switches. Bytes without a meaning here are
// kept as they were read.
#include "engine/TParamBlock.h"

#include <cstring>
#include <string>

class TLibItemHead : public TParamBlock<96> {
  public:
    static constexpr std::size_t kSignatureSize = 6;
    static constexpr std::size_t kNameSize = 32;

    enum Offset : std::size_t {
        kSignature = 0,       // "~<!>Q" and a zero byte
        kTypeCode = 6,        // int16: the effect's code
        kFamily = 8,          // int32: equal to the section's family code
        kNextItem = 12,       // int32: next item of the section; below 1 ends the chain
        kSourceX = 16,        // int16: picture area the effect was stored on
        kSourceY = 18,        // int16
        kSourceWidth = 20,    // uint16
        kSourceHeight = 22,   // uint16
        kName = 24,           // 32 bytes, zero-terminated
        kOriginMark = 56,     // byte: 'w' on items merged from the installed library
        kGuard = 57,          // byte: 0; anything else marks the item damaged
        kItemVersion = 58,    // int16: program version that stored the item, 0 unknown
        kCleared = 60,        // int16: cleared on every write
        kFitSwitch = 62,      // byte: rescale from the recorded area on play
        kPositionSwitch = 63, // byte: may be placed at the current effect position
        kPreserved = 64,      // byte
        kFlag = 65,           // byte: counted in the section's flagged count
        kPreservedTail = 66,  // 30 bytes
    };

    static constexpr char kSignatureText[kSignatureSize] = {'~', '<', '!', '>', 'Q', '\0'};
    static constexpr std::uint8_t kMergedMark = 'w';

    bool HasSignature() const {
        return std::memcmp(bytes.data() + kSignature, kSignatureText, kSignatureSize) == 0;
    }
    void SetSignature() { std::memcpy(bytes.data() + kSignature, kSignatureText, kSignatureSize); }
    // Signature present and guard byte clear: the test every reader applies.
    bool IsGood() const { return HasSignature() && Guard() == 0; }

    std::int16_t TypeCode() const { return Int16(kTypeCode); }
    void SetTypeCode(int v) { SetInt16(kTypeCode, v); }
    std::int32_t Family() const { return Int32(kFamily); }
    void SetFamily(std::int32_t v) { SetInt32(kFamily, v); }
    std::int32_t NextItem() const { return Int32(kNextItem); }
    void SetNextItem(std::int32_t v) { SetInt32(kNextItem, v); }
    std::int16_t SourceX() const { return Int16(kSourceX); }
    std::int16_t SourceY() const { return Int16(kSourceY); }
    std::uint16_t SourceWidth() const { return UInt16(kSourceWidth); }
    std::uint16_t SourceHeight() const { return UInt16(kSourceHeight); }
    void SetSourceArea(int x, int y, int width, int height) {
        SetInt16(kSourceX, x);
        SetInt16(kSourceY, y);
        SetInt16(kSourceWidth, width);
        SetInt16(kSourceHeight, height);
    }
    std::uint8_t OriginMark() const { return Byte(kOriginMark); }
    void SetOriginMark(std::uint8_t v) { SetByte(kOriginMark, v); }
    std::uint8_t Guard() const { return Byte(kGuard); }
    void SetGuard(std::uint8_t v) { SetByte(kGuard, v); }
    std::int16_t ItemVersion() const { return Int16(kItemVersion); }
    void SetItemVersion(int v) { SetInt16(kItemVersion, v); }
    std::uint8_t FitSwitch() const { return Byte(kFitSwitch); }
    std::uint8_t PositionSwitch() const { return Byte(kPositionSwitch); }
    std::uint8_t Flag() const { return Byte(kFlag); }
    void SetFlag(std::uint8_t v) { SetByte(kFlag, v); }

    // The stored name up to its zero byte; a name that fills all 32 bytes
    // without one ends with the field.
    std::string Name() const {
        const char* text = reinterpret_cast<const char*>(bytes.data() + kName);
        std::size_t length = 0;
        while (length < kNameSize && text[length] != '\0')
            ++length;
        return std::string(text, length);
    }

    // Stores at most 31 bytes and a zero, cut before a UTF-8 character that
    // would not fit whole; the rest of the field is cleared.
    void SetName(const std::string& name) {
        std::size_t length = name.size() < kNameSize - 1 ? name.size() : kNameSize - 1;
        if (length < name.size()) {
            // Back up over continuation bytes to the start of the character
            // that the cut would split.
            while (length > 0 && (std::uint8_t(name[length]) & 0xC0) == 0x80)
                --length;
        }
        std::memset(bytes.data() + kName, 0, kNameSize);
        std::memcpy(bytes.data() + kName, name.data(), length);
    }
};
static_assert(TLibItemHead::kSize == 96);
