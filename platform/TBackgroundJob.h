#pragma once
// Work that may take long (opening a media file, probing the CD drives,
// listing a folder) runs on a thread of its own; its answer is handed to a
// receiver on the receiver's thread, through that thread's event loop. The
// receiver never waits for the work: it keeps a ticket, and an answer that
// comes after the ticket was dropped, or after the receiver is gone, is
// thrown away wherever it lands. What an answer owns must therefore be
// fine to destroy on any thread. (TBackgroundWorker, the show's one worker
// thread, is for work its owner waits for by going on with its events, one
// piece at a time; a job is for work nobody may ever wait for: a drive that
// takes seconds to answer.)
#include <QMetaObject>
#include <QObject>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

class TBackgroundJob {
  public:
    // The receiver's hold on one job: while it lives and the answer has not
    // come, the job is pending; dropping it drops the answer.
    class Ticket {
      public:
        Ticket() = default;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { Cancel(); }
        void Cancel();

      private:
        friend class TBackgroundJob;
        struct Link {
            std::mutex mutex;
            QObject* receiver = nullptr;
        };
        std::shared_ptr<Link> link = std::make_shared<Link>();
    };

    // Runs work on a thread of its own, with no answer: letting go of what
    // takes long to let go of (a pipeline, a drive).
    template <class Work> static void Detach(Work work) {
        auto job = std::make_shared<Work>(std::move(work));
        try {
            std::thread([job] { (*job)(); }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: the work runs here rather than never (an
            // answer still comes through the event loop).
            (*job)();
        }
    }

    // Runs work() on a new thread and then answer(result) on the receiver's
    // thread, unless the ticket is gone by then. answer must be copyable;
    // work may own what it moves to its thread.
    template <class Work, class Answer>
    static std::unique_ptr<Ticket> Start(QObject* receiver, Work work, Answer answer) {
        using Result = decltype(work());
        auto ticket = std::make_unique<Ticket>();
        ticket->link->receiver = receiver;
        auto run = [link = ticket->link, work = std::move(work), answer = std::move(answer)]() mutable {
            auto result = std::make_shared<Result>(work());
            std::lock_guard<std::mutex> lock(link->mutex);
            if (!link->receiver) return;
            QMetaObject::invokeMethod(
                link->receiver,
                [link, result, answer]() mutable {
                    // Dropped after it was sent: the ticket went meanwhile.
                    if (!link->receiver) return;
                    answer(std::move(*result));
                },
                Qt::QueuedConnection);
        };
        Detach(std::move(run));
        return ticket;
    }
};
