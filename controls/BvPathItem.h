#pragma once
// A row of a BvArray that holds a full path and shows it shortened to the
// list's width. The shortened text is made when it is asked for (when the
// row is drawn) and kept until the list's width or font changes, so a list
// of many paths shortens only the rows that show.
#include <QString>
#include <QTableWidgetItem>

class BvPathItem : public QTableWidgetItem {
  public:
    static constexpr int kType = QTableWidgetItem::UserType + 1;

    explicit BvPathItem(const QString& path);

    const QString& Path() const { return path; }
    QVariant data(int role) const override;
    QTableWidgetItem* clone() const override;

  private:
    QString path;
    mutable QString shown;
    // The list's shortening stamp when shown was made; shown is empty until
    // it is first asked for.
    mutable unsigned shownStamp = 0;
};
