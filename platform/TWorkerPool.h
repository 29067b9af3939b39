#pragma once
// The process's worker threads for the hot loops (rendering, composition,
// table fills, map and surface replays). One pool serves the whole process:
// it starts on first use with as many threads as the worker setting asks
// for, less the calling thread, which takes part in every run.
//
// Work is handed out by index: Run(count, task) calls task(i) once for every
// i in 0 .. count - 1, spread over the workers and the caller, and returns
// when all have finished. The tasks must write disjoint memory; the pool
// adds no ordering between them.
//
// Work that runs beside the window's (an effect built while the shown one
// animates) takes a pool of its own whose threads run at a lower priority,
// so the window's frames keep the cores while it works: a ThreadScope hands
// that pool, and a flag that stops its runs early, to one thread.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TWorkerPool {
  public:
    // The environment variable that sets the number of threads (caller
    // included) for the hot loops: a whole number from 1 to kMaxThreads.
    // Missing or not such a number: every core the process may run on.
    static constexpr const char* kThreadsVariable = "QSS_THREADS";
    static constexpr int kMaxThreads = 256;

    // The pool of this process, started on the first call.
    static TWorkerPool& Shared();
    // The pool the calling thread's runs go to: the one its ThreadScope
    // names, else the shared pool.
    static TWorkerPool& Current();
    // The flag the calling thread's ThreadScope names: once it is set, the
    // work still to be handed out may be left undone. Null when none.
    static const std::atomic<bool>* StopFlag();
    // True once *stop (null: never) is set: the work may be left where it
    // is. A thread of an abandoned pool (one of its workers, or the thread
    // whose ThreadScope names it) leaves there and then instead, without
    // returning: see Abandon.
    static bool StopAsked(const std::atomic<bool>* stop);

    // For its life, the runs of the thread that makes it go to pool and may
    // be stopped by *stop (null: never).
    class ThreadScope {
      public:
        ThreadScope(TWorkerPool& pool, const std::atomic<bool>* stop);
        ~ThreadScope();
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;

      private:
        TWorkerPool* savedPool_;
        const std::atomic<bool>* savedStop_;
    };

    enum class Priority {
        kNormal,
        // The workers yield the cores to threads of normal priority.
        kBackground,
    };

    // The worker setting: the environment variable's value, else the cores.
    static int ThreadSetting();
    // The value a setting text gives (null or not a number in range: the
    // cores of the process's CPU affinity).
    static int ParseThreadSetting(const char* text);

    explicit TWorkerPool(int threads, Priority priority = Priority::kNormal);
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // Threads that work on a run, the caller included.
    int ThreadCount() const { return int(workers_.size()) + 1; }

    // Calls task(i) for i = 0 .. count - 1 and waits for all of them. A run
    // asked for while another is under way (from a task, or from another
    // thread) is done by the calling thread alone, so nothing deadlocks.
    void Run(int count, const std::function<void(int)>& task);

    // The process is about to end, its threads at work or not. Each thread
    // that ends then must be given a core to end on, and a lowered one may
    // wait long for it on a busy machine, so the pool's threads leave
    // beforehand, while the process makes its last saves: the idle ones at
    // once, the ones at work at their next StopAsked, where they stand. They
    // leave without returning, so nothing of their work is freed or
    // finished by them: freeing hundreds of megabytes at a low priority
    // takes a lowered thread seconds, and a thread ended by the system in
    // the middle of it must finish it first. A run waiting for a task that
    // left is left too, by its caller. Nothing here waits; the pool takes
    // no run afterwards and is not to be destroyed (the process ends).
    // Only for a pool whose runs come from threads that may leave so (a
    // background worker's, never the window's).
    void Abandon();
    bool Abandoned() const { return abandoned_.load(); }

    // The calling thread yields the cores as the background workers do.
    static void LowerThisThread();
    // The calling thread was lowered (LowerThisThread took effect).
    static bool ThisThreadLowered();

  private:
    // The calling thread ends here, freeing nothing.
    [[noreturn]] static void LeaveNow();
    void WorkerLoop(Priority priority);
    // Takes and runs indices of run `generation` until none is left; called
    // and left with the lock held.
    void Drain(std::unique_lock<std::mutex>& lock, unsigned generation);

    std::vector<std::thread> workers_;
    std::mutex runMutex_; // one run at a time
    std::mutex mutex_;    // guards the fields below
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0;
    int next_ = 0;
    int unfinished_ = 0;
    unsigned generation_ = 0;
    bool stopping_ = false;
    std::atomic<bool> abandoned_{false};
};
