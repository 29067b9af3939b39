#pragma once
// The program's own image list: button faces, arrows, the saver's invisible
// cursor, a transparent filler and the product icon. The pictures live in the
// Qt resource system under ":/BrvPix/<name>.png" (drawn by tools/MakeBrvPix),
// so Qt code can also reach any of them by name; this class gives them their
// fixed indices and keeps them decoded for the life of the process.
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringView>
#include <array>

class BrvPix {
  public:
    static constexpr int Count = 63;

    // First index of each group; a group of six holds the sizes 16, 19, 22,
    // 27, 33 and 38 in that order (suffixes "", "L", "J", "H", "E", "G").
    enum Index : int {
        RightRnBRB = 0,
        LeftRnBRB = 6,
        VidPlyOf = 12,
        VidPlyOn = 18,
        VidStop = 24,
        VidReset = 30,
        LeftRnBGY = 36,
        RightRnBGY = 42,
        ArrLfGr = 48,
        ArrRtGr = 54,
        EmptyCur = 60,
        Trans = 61,
        QuoIcon32 = 62,
    };

    struct Entry {
        const char* name;
        int width;
        int height;
        int hotX;
        int hotY;
    };

    // The list, loaded from the resources on first use. The first call may
    // come from any thread; the build runs exactly once.
    static const BrvPix& Iml();
    // Picture `index` as 32-bit ARGB; a null image for an index outside the
    // list, so a bad index shows nothing instead of reading past the table.
    static QImage Get(int index);

    // Name, size and hot spot of every picture, in index order.
    static const std::array<Entry, Count>& Table();
    // Suffix of the pictures that buttons use at an interface size letter:
    // "L", "J", "H", "E", "G" ('c' and 's' also take "G", scaled up by the
    // caller); "" for the design size and every unknown letter.
    static const char* SizeSuffix(char sizeLetter);

    int GetCount() const { return Count; }
    QImage Image(int index) const;
    QString Name(int index) const;
    // Hot spot of a picture used as a cursor; (0, 0) where none was set.
    QPoint HotSpot(int index) const;
    // Position of a picture name (exact, case-sensitive); -1 when absent.
    int Find(QStringView name) const;
    // name + the size suffix of the letter, else the plain name, else -1.
    int FindSized(QStringView name, char sizeLetter) const;

    static QString ResourcePath(int index);

  private:
    BrvPix();

    std::array<QImage, Count> images;
};
