#pragma once
// What the engine asks of the help display: one window that shows one help
// page at a time. The engine side uses no widgets, so the window that shows
// help hands the engine its display (TEngine::SetHelpView).
#include <string>

class THelpView {
  public:
    virtual ~THelpView() = default;
    // Shows the page at pagePath in place of the page shown before; an empty
    // pagePath means the topic has no page, which the display says in plain
    // text.
    virtual void ShowTopic(const std::string& topic, const std::string& pagePath) = 0;
};
