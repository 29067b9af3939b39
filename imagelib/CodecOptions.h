#pragma once
// What the readers and writers of the codec classes need from the image
// library object, gathered in two plain records so that a codec can be used
// (and tested, and fuzzed) without a TImgIO and its registry settings.
#include "imagelib/TDibImg.h"
#include "imagelib/TImgIO.h"

namespace BrvImgUt {

// A load under way: the reduction limits and which metadata to keep. The ICC
// profile is always kept unless previewMode is set; previewMode drops all
// metadata (the picture-open dialog's previews).
struct ReadOptions {
    int maxWidth = 0;
    int maxHeight = 0;
    bool headerOnly = false;
    bool previewMode = false;
    bool keepIptc = false;
    bool keepXmp = false;
    bool keepExif = false;
    bool keepComment = false;

    static ReadOptions From(const TImgIO& io, int maxWidth, int maxHeight) {
        ReadOptions options;
        options.maxWidth = maxWidth;
        options.maxHeight = maxHeight;
        options.headerOnly = io.headerOnly;
        options.previewMode = io.previewMode;
        options.keepIptc = io.keepIptc;
        options.keepXmp = io.keepXmp;
        options.keepExif = io.keepExif;
        options.keepComment = io.keepComment;
        return options;
    }
};

// A save under way: the region (y counted from the top), the save options
// that concern the format, and the picture whose metadata is embedded.
struct WriteOptions {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int quality = 92;            // 1..100
    bool jp2Lossless = true;     // JPEG-2000 without a rate
    int tiffCompression = 32946; // TIFF compression code
    bool embedExif = false;
    const TDibImg* metaSource = nullptr;

    // The whole picture with the default save options.
    static WriteOptions Whole(const TDibImg& pic) {
        WriteOptions options;
        options.w = pic.width;
        options.h = pic.height;
        return options;
    }
    static WriteOptions From(const TImgIO& io, const TDibImg* metaSource) {
        WriteOptions options;
        options.x = io.cropX;
        options.y = io.cropY;
        options.w = io.cropW;
        options.h = io.cropH;
        options.quality = io.SaveQuality();
        options.jp2Lossless = io.Jp2Lossless();
        options.tiffCompression = io.TiffCompression();
        options.embedExif = io.EmbedExif();
        options.metaSource = metaSource;
        return options;
    }
    // The region lies inside pic and is not empty.
    bool RegionFits(const TDibImg& pic) const {
        return pic.HasPixels() && x >= 0 && y >= 0 && w >= 1 && h >= 1 && x <= pic.width - w &&
               y <= pic.height - h;
    }
};

} // namespace BrvImgUt
