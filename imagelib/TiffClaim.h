#pragma once
// What a TIFF's directory promises, checked against the file before the
// reader allocates the picture's raster: a header of a few hundred bytes can
// claim a gigabyte picture. Every strip or tile that the RGBA reading decodes
// first (those of the first sample plane, which cover the whole picture)
// must lie inside the file, and must hold at least the fewest bytes that its
// compression needs to give its rows. A file that fails either test cannot be
// read whole: libtiff would fail on it (or, for a fax code, make up the rows
// that are missing) after the raster was made.
#include <tiffio.h>

#include <cstdint>

namespace BrvImgUt {

class TiffClaim {
  public:
    // The file is the one libtiff has open (its length as libtiff sees it).
    static bool Fits(TIFF* tif);

    // The fewest stored bytes from which a strip or tile of `rows` rows that
    // decodes to `bytes` bytes can come, for a compression code; 0 where the
    // code gives no such bound (JPEG, whose arithmetic coding needs far less
    // than a bit a block, and codes not named here).
    static std::uint64_t FewestStoredBytes(int compression, std::uint64_t rows, std::uint64_t bytes);
};

} // namespace BrvImgUt
