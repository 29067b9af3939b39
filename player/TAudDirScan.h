#pragma once
// Lists the audio files of a play folder on a worker thread, so a folder of
// many thousand files never holds the panel up. Names come back relative to
// the folder ("sub/d.ogg"), sorted in byte order. Folders reached through a
// symbolic link are not entered: a link back up the tree would otherwise
// make the walk endless.
#include "platform/TBackgroundJob.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class TAudDirScan : public QObject {
    Q_OBJECT
  public:
    TAudDirScan() = default;
    ~TAudDirScan() override;

    // Starts a scan; one still running is abandoned and its result dropped.
    void Start(const QString& folder, bool subfolders);
    // Abandons a running scan without waiting for it: the walk stops at its
    // next entry, on its own thread, and its list never arrives.
    void Cancel();
    bool Running() const { return ticket != nullptr; }

    // The same walk, run where it is called.
    static QStringList Scan(const QString& folder, bool subfolders,
                            const std::atomic<bool>* cancel = nullptr);

  signals:
    void finished(const QStringList& files);

  private:
    std::unique_ptr<TBackgroundJob::Ticket> ticket;
    std::shared_ptr<std::atomic<bool>> cancelled;
};
