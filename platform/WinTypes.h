#pragma once
// The handful of Windows value types that the stored file layouts and the
// drawing code speak in. Only plain values live here, no platform calls.
#include <cstdint>

using byte_t = std::uint8_t;
using word = std::uint16_t;
using dword = std::uint32_t;
using int16 = std::int16_t;
using uint8 = std::uint8_t;

// A colour as 0x00BBGGRR, the way registry blocks and records store it.
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c) {
    return int(c & 0xFF);
}
constexpr int GetGValue(COLORREF c) {
    return int((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c) {
    return int((c >> 16) & 0xFF);
}

struct TPoint {
    int x = 0;
    int y = 0;
    bool operator==(const TPoint&) const = default;
};

// A rectangle covers x in [left, right) and y in [top, bottom).
struct TRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const TRect&) const = default;
};
