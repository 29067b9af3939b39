// Draws the small picture the end-to-end tests fold: 96 x 64, smooth
// gradients under three discs, nowhere symmetric, and with its red and blue
// channels kept well above 0 so that pure green can mark an unwritten pixel
// even after JPEG's rounding. Written with the program's own JPEG writer.
#include "imagelib/JpegCodec.h"
#include "imagelib/TDibImg.h"

#include <cstdio>
#include <string>

namespace {
struct Disc {
    int cx, cy, radius;
    int red, green, blue;
};
constexpr Disc kDiscs[] = {{24, 20, 13, 250, 210, 90}, {70, 40, 17, 110, 90, 240}, {44, 52, 8, 230, 80, 120}};
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeTestPicture out.jpg\n");
        return 2;
    }
    BrvImgUt::TDibImg picture;
    if (!picture.Create(96, 64, 0, 0)) return 1;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            int red = 70 + 180 * x / 95, green = 40 + 150 * y / 63, blue = 220 - 120 * (x + y) / 158;
            for (const Disc& d : kDiscs) {
                const int dx = x - d.cx, dy = y - d.cy;
                if (dx * dx + dy * dy <= d.radius * d.radius) {
                    red = d.red;
                    green = d.green;
                    blue = d.blue;
                }
            }
            std::uint8_t* p = picture.PixelAt(x, y);
            p[0] = std::uint8_t(blue);
            p[1] = std::uint8_t(green);
            p[2] = std::uint8_t(red);
        }
    }
    BrvImgUt::JpegCodec::WriteOptions options;
    options.w = picture.width;
    options.h = picture.height;
    options.quality = 90;
    return BrvImgUt::JpegCodec::Write(picture, argv[1], options, nullptr) ? 0 : 1;
}
