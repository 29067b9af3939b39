// Draws the about box's picture: a 200 x 200 six-fold colour rosette, the
// kind of figure the saver folds pictures into. Each pixel's angle is folded
// into a mirrored 30-degree wedge, so the figure repeats twelve times around
// the centre; the colours ripple with the distance. Written with the
// program's own JPEG writer.
#include "imagelib/JpegCodec.h"
#include "imagelib/TDibImg.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int kSide = 200;
constexpr double kPi = 3.14159265358979323846;

std::uint8_t Channel(double wave) {
    return std::uint8_t(std::lround(128.0 + 118.0 * wave));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeAboutPicture out.jpg\n");
        return 2;
    }
    BrvImgUt::TDibImg picture;
    if (!picture.Create(kSide, kSide, 0, 0)) return 1;
    const double centre = (kSide - 1) / 2.0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const double dx = x - centre, dy = y - centre;
            const double radius = std::hypot(dx, dy);
            const double sector = std::fmod(std::atan2(dy, dx) + kPi, kPi / 3.0);
            const double wedge = std::fabs(sector - kPi / 6.0);
            const double fade = radius > centre ? 0.35 : 1.0;
            std::uint8_t* p = picture.PixelAt(x, y);
            p[2] = Channel(fade * std::sin(radius / 9.0 + 6.0 * wedge));
            p[1] = Channel(fade * std::sin(radius / 13.0 - 9.0 * wedge + 2.0));
            p[0] = Channel(fade * std::cos(radius / 7.0 + 4.0 * wedge));
        }
    }
    BrvImgUt::JpegCodec::WriteOptions options;
    options.w = picture.width;
    options.h = picture.height;
    options.quality = 90;
    return BrvImgUt::JpegCodec::Write(picture, argv[1], options, nullptr) ? 0 : 1;
}
