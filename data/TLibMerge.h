#pragma once
// Copies into the user's effect library the items of another library file
// that it lacks: items newer than the user's library (or of unknown
// version) whose type code and name the user's section does not hold yet.
// The engine merges the installed library this way when the user's library
// is older than the program. Failures leave the user's library as it was.
#include <string>

class TWindowLink;
struct TEngineState;
struct TLibState;

class TLibMerge {
  public:
    TLibMerge(TEngineState& engine, TLibState& library, TWindowLink* link);

    // userVersion is the version in the user's library header; mark asks
    // for the origin mark 'w' on merged items. Returns the number of items
    // appended.
    int Run(int userVersion, const std::string& other, bool mark);

  private:
    TEngineState& engine_;
    TLibState& library_;
    TWindowLink* link_;
};
