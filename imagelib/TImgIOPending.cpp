// Readers and writers whose codecs are still to come: each answers false, so
// a load of such a file leaves the 1 x 1 picture and a save writes nothing.
// Remove an entry here when its codec defines the member.
#include "imagelib/TImgIO.h"

namespace BrvImgUt {

bool TImgIO::ReadTiff(const std::string&, int, int) { return false; }
bool TImgIO::ReadPng(const std::string&, int, int) { return false; }
bool TImgIO::ReadJasPer(int, const std::string&, int, int) { return false; }
bool TImgIO::ReadTga(const std::string&, int, int) { return false; }
bool TImgIO::ReadPsd(const std::string&, int, int) { return false; }
bool TImgIO::GrabVideoFrame(const std::string&) { return false; }

bool TImgIO::WriteTiff(const TDibImg*, const std::string&, const TDibImg*) { return false; }
bool TImgIO::WritePng(const TDibImg*, const std::string&, const TDibImg*, bool, COLORREF) { return false; }
bool TImgIO::WriteJasPer(const TDibImg*, const std::string&, int) { return false; }
bool TImgIO::WriteTga(const TDibImg*, const std::string&) { return false; }
bool TImgIO::WritePsd(const TDibImg*, const std::string&, const TDibImg*) { return false; }

} // namespace BrvImgUt
