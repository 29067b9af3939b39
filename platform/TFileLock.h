#pragma once
// The one lock of a file the program writes: every copy that may write the
// file takes the same one, whoever its user and wherever its per-user
// folders; no one who may only read the file can take or hold it.
//
// - It is an open file description write lock (F_OFD_SETLK) on a small lock
//   file that only the file's writers can open at all: made with the file's
//   owner and group (or, made by another writer, with an access entry for
//   the file's owner), its mode the file's write bits only and its access
//   list the file's with every read bit taken out (given even where the
//   file has none, so no entry of the folder's default list stays). A
//   reader can neither open it nor place any lock on it; the superuser may
//   write every file.
// - It lies beside the file its links lead to (".<name>.qss-lock", kept for
//   good: a lock file removed under a waiter would split the copies), and,
//   for a file with several names (no one folder beside all of them) or in
//   a folder that takes no new name, in the system's shared place by the
//   file's key (KeyOf: device, inode and birth time).
// - A writer of the file always reaches the lock, whatever its history;
//   no one else ever takes it. The lock is the first of a short chain of
//   names (the lock's name, then the same with ".1", ".2"...) that holds a
//   lock this writer can use, or that is free, where it makes one. A lock
//   file it cannot use is passed by, never opened as a lock, changed or
//   removed: one whose maker may no longer write the file (the owner took
//   its rights away), whose access list lets in someone who may not, or
//   that leaves this writer out (given write since); a link, a pipe, a
//   folder, a file someone else put there first. The maker of a lock (or
//   the superuser) that finds its access out of date with the file's
//   writers gives it theirs again, so the writers come back to one name.
//   Nothing found is ever opened but a plain file of one name: no link is
//   followed, no pipe or device opened.
// - Copies that judge the chain otherwise while the file's writers change
//   never write at once: once a copy holds its name it waits until no
//   other name of the chain that only writers can have opened is held, so
//   of two writers holding two names one always sees the other. Whether a
//   name is held is the kernel's answer (F_OFD_GETLK) where this copy may
//   open it to write; else the system's table of locks, matched by inode
//   number and byte only (an overlay or btrfs gives the table another
//   device than the status): a false "held" only makes a wait. A copy
//   writes only once it has held its name from before a look that found
//   every other it counts free, so no two ever write at once.
// - A name of a copy's own chain (not the other place's) that anyone else
//   could open (a former writer's, a reader's) counts too, so that a write
//   a former writer began while it could is let end, yet a reader holds
//   off no save past one bounded wait. An earlier one counts only for the
//   copy that passes it by to make the next name, for as long as that one
//   wait lasts (its name taken again in turn included): the copies after it
//   take that name and do not wait again. A later one (its maker passed this copy's name by, as
//   only a writer's copy does) counts for every copy, but only for a start
//   of its wait well short of kPatienceMs: a copy tried once, or with less
//   patience than that, finds it held; a save waits that long at most.
// - Two holders never wait for each other until one gives up: a copy that
//   finds a name it counts earlier in the chain held (the folder's chain
//   before the shared place's), whoever may have opened it, lets go of its
//   own and takes it again in turn once that name is free or after a short
//   pause, while the holder of the earliest name held keeps waiting. A copy
//   holds its name only while it waits for later names.
// - A name given to the file or taken from it while a copy holds the lock
//   moves the lock between the folder and the shared place: every taker
//   also waits for the other place's chain (the shared place's only for a
//   file that is there: one not made yet has no key), the folder's names
//   counted before the shared place's. Every taker also checks, once it
//   holds the lock, that the name still leads to the file it locked, and
//   comes again otherwise.
// - Copies wait in turn: byte 0 of the lock file is the queue, byte 1 the
//   lock. A waiter takes the queue at its first try and keeps it until it
//   has the lock, so a copy that lets go and asks again waits behind it
//   (as does one that let go of its name for the holder of an earlier).
//   A lock left free for long while the queue is held has a waiter that
//   does not look (stopped): the copies behind take it past that waiter,
//   in turn as well: byte 2 is their queue, taken and kept as byte 0 is,
//   its holder passing the stopped waiter by and the copies behind both
//   only after a lock left free longer still (that holder stopped too),
//   so a copy that lets go and asks again waits behind one there first.
//   The wait is a bounded poll in the caller's own thread: a wait given up
//   leaves no thread and no descriptor behind.
// - Where the lock cannot be had at all (no lock file can be made, a file
//   system that keeps no locks) the answer is Unavailable with the system's
//   reason, and the write is refused: every writer of the file takes this
//   lock or writes nothing.
#include "platform/TAccessList.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

class TFileLock {
  public:
    enum class Outcome {
        Held,
        // Another copy held the lock for the whole wait (stopped or hung).
        Busy,
        // No lock can be had here; Error() says why.
        Unavailable
    };

    // How long a lock another copy holds is waited for: far longer than one
    // write of the program's files takes, short enough that a window
    // waiting for it is not taken for frozen.
    static constexpr int kPatienceMs = 1000;
    static constexpr char kMark[] = ".qss-lock";
    // Where the lock and the journal of a file with several names lie: a
    // folder of the system's that every user may make files in, only their
    // own removed (sticky), and that outlives a restart.
    static constexpr char kSharedPlace[] = "/var/tmp/";

    TFileLock() = default;
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    // Locks the file at path (its links followed; it need not exist yet),
    // waiting in turn no more than patienceMs (0: tried once).
    Outcome Lock(const std::string& path, int patienceMs = kPatienceMs);
    void Release();
    bool Held() const { return fd_ >= 0; }
    int Error() const { return error_; }
    // True when the chain of the lock held (or last tried) lies in the
    // shared place, false when beside the file. A write's journal lies
    // with the lock its writer holds, whatever names the file gained or
    // lost since it was taken: the sweep of the shared place holds that
    // chain before it removes a journal there, and so sees the writer.
    bool Shared() const { return shared_; }
    // Held beside file (its links followed), which has since been given a
    // name that puts its lock in the shared place (no one folder is beside
    // all its names): the shared place's chain is held too, tried once,
    // its first usable name made where there is none, so the lock lies
    // where a taker or reader by any name looks (Shared). Left beside
    // only where someone holds a name there.
    void FollowNames(const std::string& file);

    // The lock file of the file at file (links followed already).
    static std::string LockPathOf(const std::string& file);
    // How the shared place names a file: its device and inode, and its
    // birth time where the file system keeps one. An inode number is given
    // again once its file is gone; a lock or copy such a file left there
    // (another user's, which no one else may remove) then names no other.
    static std::string KeyOf(std::uint64_t device, std::uint64_t inode, std::int64_t bornSeconds,
                             std::uint32_t bornNanoseconds);
    // The key of the file at path (its links followed); empty when it is
    // not there.
    static std::string KeyOf(const std::string& path);
    // True when the lock and the journal of the file at file lie in the
    // shared place: a file with several names, or one whose folder takes
    // no new name from this user (closed, immutable) and holds no lock of
    // it yet.
    static bool InSharedPlace(const std::string& file);
    // True when uid may write a file of that status by its access list
    // list (TAccessList::Of), or by its mode bits where it has none (the
    // superuser may write any).
    static bool MayWrite(uid_t uid, const struct stat& file,
                         const std::vector<TAccessList::Entry>& list = {});
    // True when name (no link followed) leads to the file open at fd.
    static bool NameLeadsTo(const std::string& name, int fd);
    // One try of an exclusive lock on the file open for writing at fd, held
    // as long as its open file description (a temporary file's): 0, or the
    // system's error (EWOULDBLOCK: another holds it).
    static int TryOnce(int fd);
    // The name at of the chain of names a lock whose first name is first
    // may have (first, then first with ".1", ".2"...).
    static std::string ChainName(const std::string& first, int at);
    // Holds the lock byte of every name of that chain this user can open to
    // write, and finds every other plain file of it free: true then, with
    // the name at's descriptor in held[at] (-1 for a name not held), which
    // the caller closes to let go. False, with nothing held, while anyone
    // holds a name of the chain: a write may be going on under any of them.
    static bool HoldTheChain(const std::string& first, std::vector<int>& held);
    // Why a write of file failed with error, as the user is told: a lock's
    // or journal's name taken by something no writer made (EEXIST) names
    // the lock; any other error is the system's text.
    static std::string Reason(const std::string& file, int error);
    // True when error (an Unavailable lock's) says the file system keeps no
    // locks at all, rather than that this lock could not be made or used.
    static bool KeepsNoLocks(int error);

  private:
    // The lock file of file open to write, its chain's first name in first
    // and its place there in at; -1 with error_ when none can be had.
    int OpenLockFile(const std::string& file, std::string& first, int& at, bool& made);
    int OpenNamed(const std::string& name, const std::string& file, const struct stat& info, bool exists,
                  bool& made);
    static int GivenTheFilesWriters(int fd, const std::string& file, const struct stat& info, bool made);
    static int OpenFound(const std::string& name);
    // A name of the chain found by a handle (no link followed), and, for a
    // plain file this copy may open to write, that file open to write.
    struct ChainHandle;
    // True while someone holds the lock byte of any of the files (those
    // anyone else could have opened only where countAny).
    static bool HeldByAnyone(const std::vector<ChainHandle>& handles, bool countAny = true);
    static void GatherChain(const std::string& first, int skip, int before, bool anyEarlier, bool anyLater,
                            const std::string& file, const struct stat& info, bool exists,
                            std::vector<ChainHandle>& earlier, std::vector<ChainHandle>& others);
    static int WaitForTheOthers(const std::string& file, const std::string& first, int at, bool passedBy,
                                int fd, std::chrono::steady_clock::time_point deadline,
                                std::chrono::steady_clock::time_point anyUntil);

    int fd_ = -1;
    int error_ = 0;
    bool shared_ = false;
    // The shared place's names held as well (FollowNames).
    std::vector<int> alsoHeld_;
};
