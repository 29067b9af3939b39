#pragma once
// The one way this program replaces a user's file: the new bytes go to a
// temporary file beside it, which is renamed over it once complete, so the
// file is always either the old one or the new one, never a half.
//
// - Symbolic links are followed: the temporary file lies beside the file the
//   links lead to and is renamed over that file, so a link stays a link and
//   a file kept elsewhere (a synced folder) gets the new bytes.
// - The new file keeps the old one's mode and group, so a private file stays
//   private; a file that did not exist gets what an ordinary save gives it
//   (0666 less the umask).
// - The temporary file is locked from before anyone could take it for a
//   leftover until after its rename: TStaleFiles removes only temporary
//   files that no writer holds and whose name still leads to the file it
//   locked, and Create checks the same after locking, so no sweep of
//   another copy of the program can remove it while it is written.
// - Commit syncs the file, renames it and syncs the folder, so the new file
//   is the one found after a power cut once Commit returned.
//
// The temporary file is named "<file>.~XXXXXX" (six random letters or
// digits), the only naming TStaleFiles removes.
#include <string>
#include <sys/types.h>

class TFileFaults;

class TReplacingFile {
  public:
    TReplacingFile() = default;
    // Abandons a temporary file that was not committed.
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // Makes the locked temporary file, open to read and write, for target.
    // False, with Error() saying why, when there is no folder, no right to
    // write there, or target is a folder.
    bool Create(const std::string& target);
    // Syncs the temporary file, renames it over the file it replaces, syncs
    // the folder and lets the file go. False, with the temporary file removed
    // and the old file untouched, when the sync or the rename failed.
    bool Commit();
    // Removes the temporary file and lets it go; the old file stays.
    void Abandon();

    bool IsOpen() const { return fd_ >= 0; }
    // The temporary file's descriptor; it stays this object's (a stream on
    // it must be made on a duplicate, whose closing keeps the lock).
    int Descriptor() const { return fd_; }
    const std::string& TempPath() const { return tempPath_; }
    // The file the commit replaces: the target with its links followed.
    const std::string& FinalPath() const { return finalPath_; }
    // The system's error number of the last failure.
    int Error() const { return error_; }

    // Narrows the new file's mode to allowed (a copy is readable by no one
    // its source keeps out); its owner still may read and write it.
    bool NarrowMode(mode_t allowed);

    // Puts the rename and the removal under a fault layer (tests).
    void SetFaults(TFileFaults* faults) { faults_ = faults; }

    // path with its symbolic links followed to the file they lead to, which
    // need not exist. Empty when the links go round (or too deep). A link of
    // another user in a shared sticky folder (/tmp) is not followed, as the
    // system does not follow it either.
    static std::string FollowLinks(const std::string& path);
    // Syncs the folder of the file path's links lead to, so a file another
    // library renamed into place there (QSettings) outlives a power cut.
    static void SyncFolderOf(const std::string& path);

  private:
    bool Fail(int error);
    bool MakeLockedTemp();
    bool TakeOldMode();
    void Release();

    int fd_ = -1;
    int error_ = 0;
    std::string tempPath_;
    std::string finalPath_;
    TFileFaults* faults_ = nullptr;
};
