#pragma once
// A picture that compresses as a photograph does, for the JPEG-2000
// reader's tests and its bench: detail at every scale (a texture of value
// noise in octaves, each half the size and nearly as strong as the one
// before) in its light, and colour that varies slowly. Made from one small
// texture, so a 12-megapixel picture takes a moment even in a build
// without optimisation. Written as raw samples, each
// component whole after the other, for OpenJPEG's own encoder.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace Jp2Photo {

constexpr int kTextureSide = 1024; // a power of two

// Value noise of kTextureSide x kTextureSide: octaves from 256 samples a
// cell down to 2, repeating seamlessly.
inline std::vector<std::uint8_t> Texture() {
    constexpr int side = kTextureSide;
    std::vector<std::int32_t> sum(std::size_t(side) * side, 0);
    const auto lattice = [](std::uint32_t x, std::uint32_t y, std::uint32_t octave) {
        std::uint32_t h = x * 374761393u + y * 668265263u + octave * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return std::int32_t((h ^ (h >> 16)) & 0xFF) - 128;
    };
    int amplitude = 48;
    for (int cell = 256, octave = 0; cell >= 2; cell /= 2, ++octave) {
        const int cells = side / cell;
        for (int y = 0; y < side; ++y) {
            const int cy = y / cell, fy = y % cell;
            for (int x = 0; x < side; ++x) {
                const int cx = x / cell, fx = x % cell;
                const auto at = [&](int i, int j) {
                    return lattice(std::uint32_t((cx + i) % cells), std::uint32_t((cy + j) % cells),
                                   std::uint32_t(octave));
                };
                const std::int64_t top = std::int64_t(at(0, 0)) * (cell - fx) + std::int64_t(at(1, 0)) * fx;
                const std::int64_t bottom =
                    std::int64_t(at(0, 1)) * (cell - fx) + std::int64_t(at(1, 1)) * fx;
                const std::int64_t v = (top * (cell - fy) + bottom * fy) / (std::int64_t(cell) * cell);
                sum[std::size_t(y) * side + std::size_t(x)] += std::int32_t(v * amplitude / 128);
            }
        }
        amplitude = amplitude * 7 / 8;
    }
    std::vector<std::uint8_t> texture(sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i)
        texture[i] = std::uint8_t(std::clamp(128 + sum[i], 0, 255));
    return texture;
}

// The picture's raw samples: red, then green, then blue, each width x
// height, rows from the top. Its light is texture at two scales; red and
// blue are set apart from green by a tint that varies over a coarse grid,
// with a little texture of its own.
inline std::vector<std::uint8_t> Raw(int width, int height) {
    const std::vector<std::uint8_t> texture = Texture();
    constexpr int mask = kTextureSide - 1;
    const auto row = [&](int y) { return &texture[std::size_t(y & mask) * kTextureSide]; };
    constexpr int grid = 8;
    const auto corner = [&](int gx, int gy, int c) {
        return int(row(53 * gy)[(97 * gx + 401 * c) & mask]) - 128;
    };
    std::vector<std::uint8_t> raw(std::size_t(width) * std::size_t(height) * 3);
    std::uint8_t* out = raw.data();
    std::vector<int> tint(static_cast<std::size_t>(width));
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* fine = row(y);
            const std::uint8_t* coarse = row(y / 2 + 500);
            const std::uint8_t* own = row(y + 337 * c);
            const int shade = 30 - 60 * y / height;
            if (c != 1) {
                // The tint between the grid rows above and below, then
                // across between the grid's columns.
                const int gy = y * grid / height, fy = y * grid % height;
                for (int gx = 0, x = 0; gx < grid; ++gx) {
                    const int left =
                        (corner(gx, gy, c) * (height - fy) + corner(gx, gy + 1, c) * fy) / height;
                    const int right =
                        (corner(gx + 1, gy, c) * (height - fy) + corner(gx + 1, gy + 1, c) * fy) / height;
                    const int end = (gx + 1) * width / grid;
                    for (const int start = x; x < end; ++x)
                        tint[std::size_t(x)] =
                            (left * (end - x) + right * (x - start)) / (2 * std::max(end - start, 1));
                }
            }
            for (int x = 0; x < width; ++x) {
                const int light = (fine[(x + y / 3) & mask] + coarse[(x / 2 + 300) & mask]) / 2 + shade;
                const int colour = c == 1 ? 0 : tint[std::size_t(x)] + (own[(x + 211 * c) & mask] - 128) / 8;
                *out++ = std::uint8_t(std::clamp(light + colour, 0, 255));
            }
        }
    return raw;
}

// The options that describe Raw(width, height) to opj_compress.
inline std::string RawFormat(int width, int height) {
    return std::to_string(width) + "," + std::to_string(height) + ",3,8,u";
}

} // namespace Jp2Photo
