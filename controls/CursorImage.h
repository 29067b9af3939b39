#pragma once
// Cursor pictures at the interface's size: a picture rescaled over its
// whole area, sharpened again after the scaling, with its hot spot scaled
// by the same factor.
#include <QImage>

class CursorImage {
  public:
    // The picture at size x size, sharpened with amount 100; hotX and hotY
    // are scaled by size / picture width (1 for an empty picture), rounded.
    static QImage Rescale(const QImage& picture, int size, int& hotX, int& hotY);
    // Unsharp masking over each pixel's eight neighbours (edges repeated):
    // every channel moves away from their mean by amount percent of the
    // difference. Works on premultiplied pixels, so colour never exceeds
    // alpha.
    static QImage Sharpen(const QImage& picture, int amount);
};
