#pragma once
// The help: HTML pages of our own, one per topic ("Aef600.htm", ...). The
// help "file" of the settings is a folder here; its pages sit in its "html"
// folder, as the topics' addresses inside a help file did. Installs put the
// pages under the shared data folder, in "Help".
#include <string>

class THelpPages {
  public:
    // Folder of the pages: the help file path when it names a folder that
    // holds an "html" folder, else the shared data folder's "Help/html".
    // Ends with '/'.
    static std::string PageFolder(const std::string& helpFilePath, const std::string& sharedFolder);

    // Path of the topic's page inside pageFolder; empty when the topic names
    // no page there.
    static std::string Locate(const std::string& pageFolder, const std::string& topic);

  private:
    // A topic is a plain file name; anything that could reach outside the
    // page folder names no page.
    static bool IsPlainName(const std::string& topic);
};
