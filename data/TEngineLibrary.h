#pragma once
// The effect library of one engine: the library state and the operations
// the windows call on it. The window that builds an engine opens its
// library right after (OpenEffectLibrary), once the settings have given the
// user folder, and closes it before the engine goes (CloseEffectLibrary), so
// the headers are back on disk before the engine saves its option blocks.
// Messages go to the window of the engine's current view.
#include "data/TLibState.h"

#include <string>

class TActStr;
class TBinFile;
class TEngine;
class TLibItemHead;

class TEngineLibrary : public TLibState {
  public:
    explicit TEngineLibrary(TEngine& engine);
    TEngineLibrary(const TEngineLibrary&) = delete;
    TEngineLibrary& operator=(const TEngineLibrary&) = delete;

    // Opens the user's library (made from the installed one when missing,
    // checked, repaired and merged as TEffLibrary::Open says).
    void OpenEffectLibrary();
    void LoadLibrarySection(int section);
    // A new record the caller owns, or null. file null reads the library.
    TActStr* ReadLibraryItem(int section, int index, TLibItemHead* head, TBinFile* file, int offset);
    bool WriteLibraryItem(int section, int index, bool append, TLibItemHead head, TActStr* record);
    void WriteLibraryHeaders(bool reopen);
    bool RepairEffectLibrary(bool rebuild);
    void MergeEffectLibrary(int userVersion, const std::string& other, bool mark);
    // The owner's last step before the engine goes: headers back when they
    // changed, file closed.
    void CloseEffectLibrary();

  private:
    TEngine& engine_;
};
