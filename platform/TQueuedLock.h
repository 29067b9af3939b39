#pragma once
// A lock on a lock file that every copy of the program gets in its turn:
// a blocking wait with a deadline, which a copy that takes the lock back to
// back cannot keep another out of.
//
// It is two open file description (OFD) locks on the lock file: byte 0 is
// the queue, byte 1 the lock itself. A copy takes the queue, waits for the
// lock, and lets the queue go once it has the lock. The copy at the head of
// the queue thus holds the queue all the while it waits, and the holder, once
// it let the lock go and asks for it again, waits behind it: two copies take
// turns, and no copy can take the lock again ahead of one already waiting.
// The kernel wakes a waiter the moment the lock is let go; a copy that polls
// instead misses the short gaps between another's back-to-back holds.
//
// The kernel's wait has no deadline, and a signal that cuts it short would
// be the whole process's: the wait runs in a thread of its own, and the
// caller waits for that thread no longer than its patience. A wait given up
// goes on in its thread, which lets the lock go as soon as it gets it. The
// locks belong to the open file description: they go with its last
// descriptor, so a copy that ends or is killed never leaves them held.
class TQueuedLock {
  public:
    // Takes the lock on fd, a lock file open to read and write, waiting no
    // more than patienceMs (0: tried once). 0 once fd holds it; EWOULDBLOCK
    // when another copy held it the whole wait; else the system's error (the
    // file system keeps no such locks). The lock goes when fd and every
    // duplicate of it are closed.
    static int Lock(int fd, int patienceMs);
    // Lets the lock on fd go before fd is closed: a child process started
    // while it was held shares fd's open file description, which would
    // otherwise keep it held for as long as the child lives.
    static void Unlock(int fd);
};
