// The image library's font chooser, the one dialog of TImgIO, kept apart so
// the codec side of the object needs no widgets.
#include "imagelib/TImgIO.h"

#include <QFontDialog>

#include <cmath>

namespace BrvImgUt {

bool TImgIO::ChooseFontDialog(QWidget* owner, std::string& face, short& points, short& weight, uint8& italic,
                              uint8& charset, int flags) {
    (void)charset; // fonts are chosen by face here; the caller's set stays as it was
    QFont start(QString::fromStdString(face));
    if (points > 0) start.setPointSize(points);
    if (weight >= 1 && weight <= 1000) start.setWeight(QFont::Weight(weight));
    start.setItalic(italic != 0);
    // flags other than 0 name Windows dialog switches that have no match here.
    (void)flags;
    QFontDialog dialog(start, owner);
    dialog.setOption(QFontDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QFont chosen = dialog.selectedFont();
    face = chosen.family().toStdString();
    // The size in tenths of a point, cut to whole points.
    const double tenths = chosen.pointSizeF() > 0 ? std::floor(chosen.pointSizeF() * 10.0 + 0.5) : 0.0;
    points = short(int(tenths) / 10);
    weight = short(chosen.weight());
    italic = chosen.italic() ? 1 : 0;
    return true;
}

} // namespace BrvImgUt
