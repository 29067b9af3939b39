#pragma once
// The help: HTML pages of our own, one per topic ("Aef600.htm", ...), kept
// as resources. A page is copied out to the temporary folder and shown in
// the desktop's browser, which cannot read the resources itself. A topic
// without a page opens nothing.
#include <QString>

#include <string>

class THelpPages {
  public:
    // Where the pages live among the program's resources.
    static constexpr char kPageRoot[] = ":/help/html/";

    // Opens the page of topic found under root (a resource prefix or a
    // folder, ending with '/'), copied into tempFolder. False, without
    // opening anything, when the topic names no page.
    static bool Show(const QString& root, const std::string& topic, const QString& tempFolder);

  private:
    // A topic is a plain file name; anything that could reach outside the
    // page folder names no page.
    static bool IsPlainName(const std::string& topic);
};
