#pragma once
// The help window: one top-level window with a browser of the help pages.
// A new topic replaces the page on show, so there is never more than one
// help window; a topic without a page shows a plain line saying so.
#include "engine/THelpView.h"

#include <QWidget>

class QTextBrowser;

class THelpWindow : public QWidget, public THelpView {
    Q_OBJECT
  public:
    THelpWindow();
    void ShowTopic(const std::string& topic, const std::string& pagePath) override;
    QTextBrowser* Browser() const { return browser; }

  private:
    QTextBrowser* browser;
};
