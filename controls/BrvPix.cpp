/*
 * Maps fixed indices to named pictures and hands them out already decoded. The constant table
 * gives each index its name, size and hot spot; the constructor loads the image for each entry
 * through ResourcePath, and Iml owns the single list. A search by name yields an index, which
 * Image, Name and HotSpot then take. A bad index gives an empty result, not an error.
 */
#include "controls/BrvPix.h"

namespace {

constexpr BrvPix::Entry Square(const char* name, int size) {
    return {name, size, size, 0, 0};
}

// Index order is part of the interface: the audio panel, the saver's cursor
// and the windows' icon use fixed indices.
constexpr std::array<BrvPix::Entry, BrvPix::Count> kTable = {{
    Square("rightRnBRB", 16),     Square("rightRnBRBL", 19),  Square("rightRnBRBJ", 22),
    Square("rightRnBRBH", 27),    Square("rightRnBRBE", 33),  Square("rightRnBRBG", 38),
    Square("leftRnBRB", 16),      Square("leftRnBRBL", 19),   Square("leftRnBRBJ", 22),
    Square("leftRnBRBH", 27),     Square("leftRnBRBE", 33),   Square("leftRnBRBG", 38),
    Square("VidPlyOf", 16),       Square("VidPlyOfL", 19),    Square("VidPlyOfJ", 22),
    Square("VidPlyOfH", 27),      Square("VidPlyOfE", 33),    Square("VidPlyOfG", 38),
    Square("VidPlyOn", 16),       Square("VidPlyOnL", 19),    Square("VidPlyOnJ", 22),
    Square("VidPlyOnH", 27),      Square("VidPlyOnE", 33),    Square("VidPlyOnG", 38),
    Square("VidStop", 16),        Square("VidStopL", 19),     Square("VidStopJ", 22),
    Square("VidStopH", 27),       Square("VidStopE", 33),     Square("VidStopG", 38),
    Square("VidReset", 16),       Square("VidResetL", 19),    Square("VidResetJ", 22),
    Square("VidResetH", 27),      Square("VidResetE", 33),    Square("VidResetG", 38),
    Square("leftRnBGY", 16),      Square("leftRnBGYL", 19),   Square("leftRnBGYJ", 22),
    Square("leftRnBGYH", 27),     Square("leftRnBGYE", 33),   Square("leftRnBGYG", 38),
    Square("rightRnBGY", 16),     Square("rightRnBGYL", 19),  Square("rightRnBGYJ", 22),
    Square("rightRnBGYH", 27),    Square("rightRnBGYE", 33),  Square("rightRnBGYG", 38),
    {"ArrLfGr", 16, 9, 0, 0},     {"ArrLfGrL", 20, 11, 0, 0}, {"ArrLfGrJ", 23, 13, 0, 0},
    {"ArrLfGrH", 27, 15, 0, 0},   {"ArrLfGrE", 33, 18, 0, 0}, {"ArrLfGrG", 38, 20, 0, 0},
    {"ArrRtGr", 16, 9, 0, 0},     {"ArrRtGrL", 20, 11, 0, 0}, {"ArrRtGrJ", 23, 13, 0, 0},
    {"ArrRtGrH", 27, 15, 0, 0},   {"ArrRtGrE", 33, 18, 0, 0}, {"ArrRtGrG", 38, 20, 0, 0},
    {"emptycur", 32, 32, 15, 14}, {"Trans", 4, 4, 0, 0},      {"QuoIcon32", 32, 32, 0, 0},
}};

// Guards the index before each lookup that a caller's number can reach; -1, the result of a failed
// Find, is rejected here as well.
bool ValidIndex(int index) {
    return index >= 0 && index < BrvPix::Count;
}

// Every picture has the same pixel format whatever the PNG writer chose, so
// callers can compare and blend without converting.
QImage LoadPicture(int index) {
    // A picture that cannot be loaded stays null in its own slot, so the indices of the others do
    // not move.
    QImage picture(BrvPix::ResourcePath(index));
    if (picture.isNull()) return picture;
    return picture.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

const std::array<BrvPix::Entry, BrvPix::Count>& BrvPix::Table() {
    return kTable;
}

const char* BrvPix::SizeSuffix(char sizeLetter) {
    // Only lower-case letters match: 'h' gives "H", but 'H' falls to the default and gives the
    // plain name.
    switch (sizeLetter) {
    case 'l':
        return "L";
    case 'j':
        return "J";
    case 'h':
        return "H";
    case 'e':
        return "E";
    case 'g':
    case 'c':
    case 's':
        return "G";
    default:
        return "";
    }
}

QString BrvPix::ResourcePath(int index) {
    if (!ValidIndex(index)) return {};
    return QStringLiteral(":/BrvPix/") + QLatin1String(kTable[index].name) + QStringLiteral(".png");
}

// The magic static below is the program's one lock: the first caller decodes
// every picture while later callers wait, and afterwards the list is only read.
BrvPix::BrvPix() {
    for (int i = 0; i < Count; ++i)
        images[i] = LoadPicture(i);
}

const BrvPix& BrvPix::Iml() {
    // Built on the first call and const from then on, so references to it stay valid until the
    // program's static objects are destroyed.
    static const BrvPix list;
    return list;
}

QImage BrvPix::Get(int index) {
    return Iml().Image(index);
}

QImage BrvPix::Image(int index) const {
    // QImage shares its pixels on copy, so returning by value is cheap, and a caller that changes
    // its copy detaches from the list's picture.
    return ValidIndex(index) ? images[index] : QImage();
}

QString BrvPix::Name(int index) const {
    return ValidIndex(index) ? QString::fromLatin1(kTable[index].name) : QString();
}

QPoint BrvPix::HotSpot(int index) const {
    // A bad index gives (0, 0), the same as a picture with no hot spot; emptycur gives (15, 14).
    return ValidIndex(index) ? QPoint(kTable[index].hotX, kTable[index].hotY) : QPoint();
}

int BrvPix::Find(QStringView name) const {
    for (int i = 0; i < Count; ++i)
        if (name == QLatin1String(kTable[i].name)) return i;
    return -1;
}

int BrvPix::FindSized(QStringView name, char sizeLetter) const {
    // "VidStop" with 'h' finds "VidStopH" at index 27. "QuoIcon32" has no sized forms, so with the
    // same letter the plain name is found at 62.
    const int sized = Find(name.toString() + QLatin1String(SizeSuffix(sizeLetter)));
    return sized >= 0 ? sized : Find(name);
}
