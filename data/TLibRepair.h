#pragma once
// Keeps the user's effect library whole: checks its headers and chains,
// finds the items of a damaged file by their signatures, and rewrites the
// file compactly from the items found. The rewritten library takes the old
// one's place only when it is complete (TReplacingFile), so a failure never
// leaves the user without a library; the file as it was is kept as the
// newest of three rotating backups, which stand for it (owner, group, mode,
// access list).
#include <cstdint>
#include <string>

class TFileFaults;
struct TEngineState;
struct TLibState;

class TLibRepair {
  public:
    TLibRepair(TEngineState& engine, TLibState& library);

    // With rebuild false the chains are checked first and, when whole, are
    // what is kept; with rebuild true, or when the check finds damage, the
    // whole file is scanned for items. False when the library could not be
    // opened, scanned, backed up or rewritten, or an item could not be
    // reached in the backup, or while another copy holds the library (the
    // repair is then owed to a later start, TLibState::repairOwed).
    bool Run(bool rebuild);

    // The backup of the library path by letter: the path without its
    // extension followed by "x.qlb" (newest), "y.qlb" or "z.qlb" (oldest).
    static std::string BackupPath(const std::string& libraryPath, char letter);
    // Shifts y to z and x to y, then copies the library to x. True when x
    // now holds the library; an x that holds it already is left as it is,
    // and so are y and z. faults: the fault layer of the files (tests).
    static bool RotateBackups(const std::string& libraryPath, TFileFaults* faults = nullptr);

  private:
    struct Lists;
    bool CheckChains(Lists& lists);
    bool ScanFile(Lists& lists);
    bool Rewrite(const Lists& lists, bool& reachedAll);

    TEngineState& engine_;
    TLibState& library_;
};
