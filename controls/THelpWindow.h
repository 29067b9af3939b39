#pragma once
// The help window: one top-level window with a browser of the help pages.
// A new topic replaces the page on show, so there is never more than one
// help window; a topic without a page shows a plain line saying so.
//
// Help is asked for from modal windows (the configuration window and its
// dialogs), which block every other window of the program; the help window
// stays usable beside them by belonging to the modal window on top.
#include "engine/THelpView.h"

#include <QPointer>
#include <QWidget>

class QTextBrowser;

class THelpWindow : public QWidget, public THelpView {
    Q_OBJECT
  public:
    THelpWindow();
    void ShowTopic(const std::string& topic, const std::string& pagePath) override;
    QTextBrowser* Browser() const { return browser; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Makes the window a transient of the modal window on top (none when
    // no modal window is open), which leaves it out of that window's block,
    // and watches that window to follow the next one when it closes.
    void FollowModalWindow();

    QTextBrowser* browser;
    QPointer<QWidget> owner;
};
