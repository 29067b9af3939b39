// Short-lived: the BMP and JPEG codecs and the rectangle drawing land next.
#include "imagelib/TImgIO.h"

namespace BrvImgUt {

bool TImgIO::ReadBmp(const std::string&, int, int) { return false; }
bool TImgIO::ReadJpeg(const std::string&, int, int) { return false; }
bool TImgIO::WriteBmp(const TDibImg*, const std::string&) { return false; }
bool TImgIO::WriteJpeg(const TDibImg*, const std::string&, const TDibImg*) { return false; }
void TImgIO::DrawImage(TDibImg&, const TDibImg*, TRect&, bool, short, bool, bool, uint8) {}
void TImgIO::MirrorExtend(TDibImg*, int, int, int, int) {}

} // namespace BrvImgUt
