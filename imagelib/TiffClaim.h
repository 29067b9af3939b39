#pragma once
// What a TIFF's directory promises, checked against the file before the
// reader allocates the picture's raster: a header of a few hundred bytes can
// claim a gigabyte picture. Every strip or tile that the RGBA reading decodes
// first (those of the first sample plane, which cover the whole picture)
// must lie inside the file, and must hold at least the fewest bytes that its
// compression needs to give its rows. A file that fails either test cannot be
// read whole: libtiff would fail on it (or, for a fax, NeXT or JBIG code,
// make up the rows that are missing) after the raster was made.
//
// Nor may a read hold or do more than the file's bytes justify (ReadCost).
// The distinct bytes the strips or tiles are stored in must fit in the
// file; strips or tiles that share their stored bytes (a blank tile stored
// once for all) are read, but every repeat is decoded and converted again,
// which the file's bytes do not justify: that work is counted, and so are
// the scans of JPEG strips, each of which may pass over every block of the
// strip in a few bytes (JpegScanWork), the decoding of every strip or tile
// (a pixel may have many samples) and the conversion of every pixel of the
// picture, whatever box it is read into. A compression libtiff has no
// decoder for is refused at once.
//
// Last, what the read will hold (the caller's picture, the raster's band
// and libtiff's buffers, TiffRaster) and the work it will do are judged
// together: a file whose read would hold or do more than its bytes justify
// is refused, whether or not its data would decode. The ratio rule above
// is what lets a near-blank scan of a few kilobytes, whose strips rightly
// decode to far more than that, be read at all: within a box of a screen's
// size it holds the box and a band, and reads.
#include <tiffio.h>

#include <cstdint>

namespace BrvImgUt {

class TiffClaim {
  public:
    // Whether the read may go ahead. The file is the one libtiff has open
    // (its length as libtiff sees it); held: every byte the read will hold.
    static bool Fits(TIFF* tif, std::int64_t held);

    // The bytes the RGBA conversion gives a pixel.
    static constexpr std::int64_t kRgbaBytes = 4;

    // The steps of JPEG work in the file's strips or tiles; -1 when one
    // cannot be read raw.
    static std::int64_t JpegSteps(TIFF* tif);

    // What one strip or tile decodes to.
    struct Strile {
        std::uint64_t rows = 0;      // rows it holds
        std::uint64_t bytes = 0;     // bytes it decodes to
        std::uint64_t rowPixels = 0; // pixels its decoder gives a row (ThunderScan: the image's width)
    };

    // The fewest stored bytes from which a strip or tile can come, for a
    // compression code: a bound on what one stored byte (or one row) can
    // give. JBIG gets only its header's 20 bytes (arithmetic coding with
    // typical prediction takes next to nothing a row), and its header must
    // describe the strip's picture. 0 where the code gives no bound: JPEG and
    // old JPEG (arithmetic or progressive coding needs far less than a bit a
    // block), WebP (a lossless picture of one colour takes no bits a pixel),
    // LERC (a constant picture is one value) and codes not named here; for
    // those only the rule on what the read holds bounds the strip buffer.
    static std::uint64_t FewestStoredBytes(int compression, const Strile& strile);
};

} // namespace BrvImgUt
