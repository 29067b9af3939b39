/*
 * Keeps the caller away from a slow CD drive: after Open the drive is used only by commands posted
 * to the lane, and the caller is answered from Shared under its mutex. Seek, Play and Stop note
 * what was asked and post the work, which then refreshes the stored mode and position through
 * ReadNews or marks the drive failed. Position and GetMode answer from that store and then ask for
 * a new read, so polling them is what keeps it fresh. Posted commands hold their own reference to
 * the shared state or the drive.
 */
#include "platform/CdAudioLane.h"

#include <mutex>
#include <vector>

// What the lane's thread and the caller's share: the drive itself (used
// only on the lane once open), and what the lane last learnt of it.
struct CdAudioLane::Shared {
    struct Track {
        std::uint32_t start = 0;
        std::uint32_t length = 0;
    };

    // Reads mode and position into the news; false when the drive failed.
    bool ReadNews() {
        Mode mode = Mode::Other;
        std::uint32_t position = 0;
        // The drive is asked before the mutex is taken, so a slow disc does not hold up a caller
        // that needs the mutex.
        const bool ok = drive->GetMode(mode) && drive->Position(position);
        std::lock_guard<std::mutex> lock(mutex);
        if (!ok) {
            failed = true;
            return false;
        }
        lastMode = mode;
        lastPosition = position;
        return true;
    }
    void Fail() {
        std::lock_guard<std::mutex> lock(mutex);
        failed = true;
    }

    std::shared_ptr<CdAudioDevice> drive;
    std::mutex mutex;
    bool open = false;
    // Open was called; the caller's thread alone reads and writes it.
    bool opened = false;
    bool failed = false;
    bool tracksRead = false;
    std::vector<Track> tracks;
    Mode lastMode = Mode::Other;
    std::uint32_t lastPosition = 0;
    // Commands that change the mode, queued or running.
    int modeChanges = 0;
    // What GetMode answers while modeChanges is above 0.
    Mode askedMode = Mode::Other;
    // What Position answers while the lane is seeking.
    std::uint32_t seekTarget = 0;
    // A read is queued but not yet begun; this keeps frequent polling from filling the lane.
    bool newsAsked = false;
};

CdAudioLane::CdAudioLane(std::unique_ptr<CdAudioDevice> drive)
    : shared_(std::make_shared<Shared>()), lane_(std::make_unique<TCommandLane>()) {
    shared_->drive = std::move(drive);
}

CdAudioLane::~CdAudioLane() {
    Close();
}

bool CdAudioLane::Open() {
    Shared& s = *shared_;
    // Once only: a drive let go of may still be busy on the lane.
    if (s.open || s.opened || !s.drive) return false;
    // Set before the drive is tried, so a failed attempt also uses up this lane's one Open.
    s.opened = true;
    if (!s.drive->Open()) return false;
    int count = 0;
    // A table that cannot be read does not fail Open; TrackCount answers false instead.
    bool tracksRead = s.drive->TrackCount(count);
    std::vector<Shared::Track> tracks;
    for (int track = 1; tracksRead && track <= count; ++track) {
        Shared::Track read;
        tracksRead = s.drive->TrackStart(track, read.start) && s.drive->TrackLength(track, read.length);
        tracks.push_back(read);
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.open = true;
        s.failed = false;
        s.tracksRead = tracksRead;
        s.tracks = std::move(tracks);
    }
    // The mutex must be free by now: ReadNews locks it again, and std::mutex is not recursive.
    s.ReadNews();
    return true;
}

void CdAudioLane::Close() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // Makes a second Close, such as the destructor's after an explicit one, do nothing.
        if (!shared_->open) return;
        shared_->open = false;
        shared_->tracks.clear();
    }
    // After whatever the lane still carries out on the drive.
    lane_->Post([drive = shared_->drive] { drive->Close(); });
}

bool CdAudioLane::TrackCount(int& count) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->open || shared_->failed || !shared_->tracksRead) return false;
    count = int(shared_->tracks.size());
    return true;
}

bool CdAudioLane::TrackStart(int track, std::uint32_t& milliseconds) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    const Shared& s = *shared_;
    if (!s.open || s.failed || track < 1 || track > int(s.tracks.size())) return false;
    milliseconds = s.tracks[std::size_t(track - 1)].start;
    return true;
}

bool CdAudioLane::TrackLength(int track, std::uint32_t& milliseconds) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    const Shared& s = *shared_;
    if (!s.open || s.failed || track < 1 || track > int(s.tracks.size())) return false;
    milliseconds = s.tracks[std::size_t(track - 1)].length;
    return true;
}

bool CdAudioLane::Position(std::uint32_t& milliseconds) {
    const bool seeking = lane_->Seeking();
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->open || shared_->failed) return false;
        // During a seek to 60000 the answer is 60000, even if the last position read was 12000.
        milliseconds = seeking ? shared_->seekTarget : shared_->lastPosition;
    }
    AskForNews();
    return true;
}

bool CdAudioLane::GetMode(Mode& mode) {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->open || shared_->failed) return false;
        // After a quick Play and Stop the count is 2 and the answer Stopped; when Play finishes
        // the count is 1 and the answer stays Stopped, so the caller does not see the mode
        // flicker.
        mode = shared_->modeChanges > 0 ? shared_->askedMode : shared_->lastMode;
    }
    AskForNews();
    return true;
}

bool CdAudioLane::Seek(std::uint32_t milliseconds) {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->open || shared_->failed) return false;
        shared_->seekTarget = milliseconds;
    }
    lane_->Post(
        [shared = shared_, milliseconds] {
            if (shared->drive->Seek(milliseconds))
                shared->ReadNews();
            else
                shared->Fail();
        },
        TCommandLane::Kind::Seek);
    return true;
}

bool CdAudioLane::Play() {
    return AskMode(Mode::Playing);
}

bool CdAudioLane::Stop() {
    return AskMode(Mode::Stopped);
}

bool CdAudioLane::AskMode(Mode mode) {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->open || shared_->failed) return false;
        shared_->askedMode = mode;
        ++shared_->modeChanges;
    }
    lane_->Post([shared = shared_, mode] {
        CdAudioDevice& drive = *shared->drive;
        const bool ok = mode == Mode::Playing ? drive.Play() : drive.Stop();
        // The news is read before the count drops. The other way round, GetMode could briefly
        // answer with the mode from before the command.
        if (ok) shared->ReadNews();
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (!ok) shared->failed = true;
        --shared->modeChanges;
    });
    return true;
}

void CdAudioLane::AskForNews() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->newsAsked) return;
        shared_->newsAsked = true;
    }
    lane_->Post([shared = shared_] {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            // Cleared before the read, so a request that arrives during it queues another one.
            shared->newsAsked = false;
            if (!shared->open || shared->failed) return;
        }
        shared->ReadNews();
    });
}
