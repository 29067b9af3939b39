/*
 * Scales a cursor picture to a square and hands the result to Sharpen, which restores contrast
 * softened by smooth scaling. The hot spot is scaled in place through the reference parameters.
 */
#include "controls/CursorImage.h"

#include <algorithm>

QImage CursorImage::Rescale(const QImage& picture, int size, int& hotX, int& hotY) {
    // From 32 to 48 pixels the factor is 1.5, so a hot spot at 5 becomes 7.5 and rounds to 8.
    // Width alone sets the factor, for both coordinates.
    const double factor = picture.width() > 0 ? double(size) / picture.width() : 1.0;
    hotX = int(hotX * factor + 0.5);
    hotY = int(hotY * factor + 0.5);
    // A null picture had factor 1, so its hot spot is unchanged.
    if (picture.isNull()) return picture;
    return Sharpen(picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 100);
}

QImage CursorImage::Sharpen(const QImage& picture, int amount) {
    const QImage in = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(in.size(), QImage::Format_ARGB32_Premultiplied);
    const int w = in.width(), h = in.height();
    for (int y = 0; y < h; ++y) {
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int sum[4] = {0, 0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0) continue;
                    // Clamping repeats the border pixels, so the sum has eight terms at the edges
                    // too.
                    const int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
                    const QRgb p = reinterpret_cast<const QRgb*>(in.constScanLine(sy))[sx];
                    sum[0] += qRed(p);
                    sum[1] += qGreen(p);
                    sum[2] += qBlue(p);
                    sum[3] += qAlpha(p);
                }
            const QRgb c = reinterpret_cast<const QRgb*>(in.constScanLine(y))[x];
            const int centre[4] = {qRed(c), qGreen(c), qBlue(c), qAlpha(c)};
            int v[4];
            // With amount 100, a centre of 100 and a neighbour sum of 720, the channel becomes 100
            // + 8000 / 800 = 110.
            for (int k = 0; k < 4; ++k) {
                // Exact integer form of c + amount / 100 * (c - sum / 8).
                const int moved = centre[k] + (amount * (8 * centre[k] - sum[k])) / 800;
                v[k] = std::clamp(moved, 0, 255);
            }
            // Premultiplied colour must not exceed alpha, which was sharpened separately.
            for (int k = 0; k < 3; ++k)
                v[k] = std::min(v[k], v[3]);
            dst[x] = qRgba(v[0], v[1], v[2], v[3]);
        }
    }
    return out;
}
