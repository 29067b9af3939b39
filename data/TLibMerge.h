#pragma once
// Copies into the user's effect library the items of another library file
// that it lacks: items newer than the user's library (or of unknown
// version) whose type code and name the user's section does not hold yet.
// The engine merges the installed library this way when the user's library
// is older than the program. The library changes in one step, stamped with
// the current version once every item is in; failures leave it as it was,
// still owing the items, so the next start merges again.
#include "data/TLibState.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TBinFile;
class TEffLibrary;
class TWindowLink;
struct TEngineState;

class TLibMerge {
  public:
    TLibMerge(TEngineState& engine, TLibState& library, TWindowLink* link);

    // userVersion is the version in the user's library header; mark asks
    // for the origin mark 'w' on merged items. Returns the number of items
    // appended.
    int Run(int userVersion, const std::string& other, bool mark);

  private:
    // Per section, the offsets in the other file of the items to copy.
    using Chosen = std::array<std::vector<std::int32_t>, kLibSectionCount>;

    bool IndexAll(TEffLibrary& library);
    bool Collect(TBinFile& source, int userVersion, Chosen& chosen);
    bool MergeIntoCopy(TEffLibrary& library, TBinFile& copy, const Chosen& chosen, bool mark, int& appended);
    bool AppendAll(TEffLibrary& library, TBinFile& copy, const Chosen& chosen, bool mark, int& appended);
    // Writes the current version into the headers of a library that lacks
    // nothing.
    void Stamp(TEffLibrary& library);

    TEngineState& engine_;
    TLibState& library_;
    TWindowLink* link_;
};
