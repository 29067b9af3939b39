#pragma once
// The Direct3D texture of one room texture slot. The room state owns one per
// filled slot and copies it with a scene snapshot; the back end gives it a
// device and fills it.
#include <cstdint>

class TDxTex {
  public:
    TDxTex() = default;
    TDxTex(const TDxTex&) = delete;
    TDxTex& operator=(const TDxTex&) = delete;
    ~TDxTex();

    // Releases this texture and makes a copy of the source's, level by
    // level. False when the source has no texture or a device step fails.
    bool CopyFrom(const TDxTex& source);
    // Releases the device texture; the record stays.
    void Release();
    bool HasTexture() const { return texture != nullptr; }

    // Not owned: the device the texture lives on.
    void* device = nullptr;
    std::int32_t format = 0;
    bool autoMipmap = false;
    std::int32_t edgeSize = 0;
    std::int32_t levelCount = 1;
    std::int32_t quality = 0;
    char tiling = 's';
    bool filled = false;
    // The device texture; null when none was made.
    void* texture = nullptr;
};
