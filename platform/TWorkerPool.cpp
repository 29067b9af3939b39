#include "platform/TWorkerPool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The scheduler's weight for background threads: about a tenth of a normal
// thread's share when both want a core.
constexpr int kBackgroundNice = 10;

thread_local TWorkerPool* scopedPool = nullptr;
thread_local bool lowered = false;
thread_local const std::atomic<bool>* scopedStop = nullptr;
// The pool whose worker the calling thread is; null for other threads.
thread_local const TWorkerPool* homePool = nullptr;

// The processors this process may run on: a process held to two cores
// (taskset, a container's limit) gains nothing from more threads than that,
// and its extra threads only wait for those cores at every run and at exit.
int AllowedCpus() {
    // The mask grows with the machine: a kernel built for more processors
    // than the set holds refuses a small one.
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) return 0;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        const int got = sched_getaffinity(0, bytes, set) == 0 ? CPU_COUNT_S(bytes, set) : -1;
        CPU_FREE(set);
        if (got >= 0) return got;
        if (errno != EINVAL) return 0;
    }
    return 0;
}

int MachineCores() {
    int cores = AllowedCpus();
    if (cores <= 0) cores = int(std::thread::hardware_concurrency());
    return cores <= 0 ? 1 : std::min(cores, TWorkerPool::kMaxThreads);
}

} // namespace

int TWorkerPool::ParseThreadSetting(const char* text) {
    if (!text || !*text) return MachineCores();
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > kMaxThreads) return MachineCores();
    return int(value);
}

int TWorkerPool::ThreadSetting() {
    return ParseThreadSetting(std::getenv(kThreadsVariable));
}

TWorkerPool& TWorkerPool::Shared() {
    // Made on first use and kept to the end of the process: workers still
    // waiting at exit are stopped by the destructor.
    static TWorkerPool pool(ThreadSetting());
    return pool;
}

TWorkerPool& TWorkerPool::Current() {
    return scopedPool ? *scopedPool : Shared();
}

const std::atomic<bool>* TWorkerPool::StopFlag() {
    return scopedStop;
}

bool TWorkerPool::StopAsked(const std::atomic<bool>* stop) {
    if (!stop || !stop->load(std::memory_order_relaxed)) return false;
    const TWorkerPool* pool = homePool ? homePool : scopedPool;
    if (pool && pool->Abandoned()) LeaveNow();
    return true;
}

void TWorkerPool::LeaveNow() {
    // The thread's own end, not the process's: no unwinding, no destructor,
    // nothing freed or closed. Only lowered work leaves so, at a point
    // where it holds no lock another thread waits for.
    ::syscall(SYS_exit, 0);
    __builtin_unreachable();
}

void TWorkerPool::Abandon() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        stopping_ = true;
    }
    wake_.notify_all();
    done_.notify_all();
}

TWorkerPool::ThreadScope::ThreadScope(TWorkerPool& pool, const std::atomic<bool>* stop)
    : savedPool_(scopedPool), savedStop_(scopedStop) {
    scopedPool = &pool;
    scopedStop = stop;
}

TWorkerPool::ThreadScope::~ThreadScope() {
    scopedPool = savedPool_;
    scopedStop = savedStop_;
}

void TWorkerPool::LowerThisThread() {
    // Linux applies a process's nice value per thread; a thread that cannot
    // be lowered just competes as it is.
    lowered = setpriority(PRIO_PROCESS, id_t(gettid()), kBackgroundNice) == 0;
}

bool TWorkerPool::ThisThreadLowered() {
    return lowered;
}

TWorkerPool::TWorkerPool(int threads, Priority priority) {
    const int wanted = std::clamp(threads, 1, kMaxThreads) - 1;
    workers_.reserve(std::size_t(wanted));
    for (int i = 0; i < wanted; ++i) {
        try {
            workers_.emplace_back([this, priority] { WorkerLoop(priority); });
        } catch (const std::system_error&) {
            break; // fewer threads: the runs still complete
        }
    }
}

TWorkerPool::~TWorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void TWorkerPool::Drain(std::unique_lock<std::mutex>& lock, unsigned generation) {
    // An index is taken only from the run it was woken for: a worker that
    // wakes after that run ended finds nothing, and a run cannot end (nor
    // its task go) while one of its indices is still being worked on.
    while (generation_ == generation && next_ < count_) {
        const int index = next_++;
        const std::function<void(int)>& task = *task_;
        lock.unlock();
        task(index);
        lock.lock();
        if (--unfinished_ == 0) done_.notify_all();
    }
}

void TWorkerPool::WorkerLoop(Priority priority) {
    if (priority == Priority::kBackground) LowerThisThread();
    homePool = this;
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        Drain(lock, seen);
    }
}

void TWorkerPool::Run(int count, const std::function<void(int)>& task) {
    if (count <= 0) return;
    std::unique_lock<std::mutex> runLock(runMutex_, std::try_to_lock);
    if (!runLock.owns_lock() || workers_.empty() || count == 1) {
        for (int i = 0; i < count; ++i)
            task(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        unfinished_ = count;
        ++generation_;
    }
    wake_.notify_all();
    std::unique_lock<std::mutex> lock(mutex_);
    Drain(lock, generation_);
    done_.wait(lock, [&] { return unfinished_ == 0 || abandoned_.load(); });
    // A task left with its thread: the run can never end, and its caller
    // leaves as the pool's threads did.
    if (unfinished_ != 0) {
        lock.unlock();
        LeaveNow();
    }
    task_ = nullptr;
}
