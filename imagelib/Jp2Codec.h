#pragma once
// JPEG-2000 pictures through OpenJPEG: the JP2 file format (boxes) and the
// bare code stream. The reader tells the two apart by the file's first
// bytes, never by its name (a ".j2k" from elsewhere may be either); the
// caller chooses the container to write.
//
// Read: the picture is that of component 0. With three or more components
// the first three are red, green and blue (a fourth is not read); with one
// or two, component 0 is grey in all three channels. A palette box is
// applied by OpenJPEG. Samples are scaled by their precision to 8 bits
// (signed samples shifted to unsigned first); a component sampled more
// coarsely than component 0 is read at the matching position. A picture
// that exceeds both maxima is reduced by the shared rule, from the smallest
// resolution level that covers the reduced picture (OpenJPEG leaves out the
// finer ones, so a preview decodes only what it shows) and that leaves every
// component a sample (OpenJPEG refuses a level that empties one); where
// OpenJPEG fails a tile at that level (one too small for its levels), from
// the next deeper level it decodes (Jp2Layout). Its origWidth and
// origHeight are the size as stored. Where a component lies at a level is
// Jp2Geometry's.
//
// OpenJPEG decodes on as many threads as the reading thread's runs are
// given (TWorkerPool::Current), tile by tile, each tile's samples copied
// into the picture before the next is read; a reader told to stop
// (ReadStop.h) fails between tiles, and OpenJPEG reads no more of the file.
// A picture that is its one tile is decoded whole, as OpenJPEG then makes
// its image of the tile without a copy; so is a file whose JP2 header
// remaps the components, or whose code stream has progression changes, as
// only a whole image shows what OpenJPEG made of it.
//
// Write: three 8-bit sRGB components. Lossless (reversible 5/3 wavelet, no
// rate) when asked or when the quality is above 99; otherwise the quality q
// is the rate q/100 of the uncompressed size, which is the compression ratio
// 100/q.
//
// Failure returns false: a damaged file, a size beyond the picture limits,
// any OpenJPEG error. Before OpenJPEG sees the file, its code stream's
// headers are read (Jp2Layout): a file whose decode would hold more memory
// or take more work than its bytes justify (ReadCost), or hold more than
// kMaxDecoderBytes however large the file, is refused, such as a valid flat
// picture of many megapixels in a few hundred bytes; which packets are there
// is OpenJPEG's to judge (one missing it reads as empty). A photograph whose
// whole decode costs a little more than that, as one compressed some
// hundreds of times over does, is read at the largest resolution level
// whose decode fits, one or two levels below the whole: its picture is the
// size of that level (reduced further for the maxima), its origWidth and
// origHeight still the size as stored. A file whose decode would hold more
// than 64 MB is first decoded without most of its samples (every packet
// read, so damage in one shows), so that a damaged file fails before the
// memory of its claim is asked for.
//
// A failed write (an encoder error, a full disk, a failed close) leaves no
// file behind and an existing file untouched.
#include "imagelib/TDibImg.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace BrvImgUt {

class Jp2Codec {
  public:
    enum class Container { kUnknown, kJp2, kCodeStream };
    // The JP2 signature box (12 bytes) and the code stream's SOC + SIZ markers.
    static constexpr std::uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                                       0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    static constexpr std::uint8_t kCodeStreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};
    // The most a decode may hold however large its file: OpenJPEG's samples
    // (4 bytes each) within the picture limit, as the header's sizes are
    // checked, and half as much again for its structures, a tile's copy and
    // the picture.
    static constexpr std::int64_t kMaxDecoderBytes = TDibImg::kMaxBytes + TDibImg::kMaxBytes / 2;

    static Container Sniff(const std::uint8_t* head, std::size_t size);
    static bool Read(const std::string& path, int maxWidth, int maxHeight, TDibImg& pic);
    // quality 1..100; lossless ignores it.
    static bool Write(const TDibImg& pic, const std::string& path, int x, int y, int w, int h,
                      Container container, bool lossless, int quality);
};

} // namespace BrvImgUt
