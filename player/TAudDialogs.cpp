#include "player/TAudDialogs.h"

#include "player/TAudTime.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>

bool TAudDialogs::ChooseFolder(QWidget* owner, QString& folder, bool& subfolders) {
    QFileDialog dialog(owner, QStringLiteral("Audio Play Directory"), folder);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    auto* include = new QCheckBox(QStringLiteral("Include Sub-Directories"), &dialog);
    include->setChecked(subfolders);
    // The non-native dialog lays itself out on a grid: the choice goes in a
    // row of its own under the file type row.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(include, grid->rowCount(), 0, 1, -1);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    folder = dialog.selectedFiles().front();
    subfolders = include->isChecked();
    return true;
}

bool TAudDialogs::ChooseFile(QWidget* owner, QString& file, const QString& startFolder) {
    const QString start = QFileInfo(file).isFile() ? file : startFolder;
    const QString filter = QStringLiteral("Audio Files (") +
                           QString::fromLatin1(TAudTime::kAudioPattern).replace(';', ' ') + ')';
    const QString chosen = QFileDialog::getOpenFileName(owner, QStringLiteral("Select Audio File"), start,
                                                        filter, nullptr, QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty()) return false;
    file = chosen;
    return true;
}
