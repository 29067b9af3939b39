// The playback of the audio panel: its three sources (one file, the files
// of the play folder, the audio CD), the state poll, the 500 ms tick that
// shows the time and notices the end of an item, looping, next and
// previous, random order without repeats, pausing, rewinding and seeking.
#include "player/TAudPlay.h"

#include "controls/BvButton.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "controls/CompactPathToWidth.h"
#include "data/TCfgRec.h"
#include "engine/TEngine.h"
#include "engine/TEngineState.h"
#include "imagelib/TImgIO.h"
#include "platform/Random.h"
#include "player/TAudDirScan.h"
#include "player/TAudTime.h"

#include <QTimer>

#include <algorithm>

namespace {

const QString kCdOpenFailed = QStringLiteral("Audio CD could not be opened!");
const QString kChooseDirectory = QStringLiteral("Please choose a Play Directory");
const QString kNoAudioFiles = QStringLiteral("No Audio Files were found in that Directory!");
const QString kFileMissing = QStringLiteral("Audio File does not exist!  -  ");
const QString kInitFailed = QStringLiteral("Audio Init failed!");
const QString kRenderFailed = QStringLiteral("Audio Render failed!");
constexpr std::int64_t kUnitsPerMilli = 10000;
// The last track is taken as over this long before its reported end.
constexpr std::uint32_t kLastTrackMargin = 100;

} // namespace

QString TAudPlay::JoinPlayDir(const QString& name) const {
    return playDir.endsWith(QLatin1Char('/')) ? playDir + name : playDir + QLatin1Char('/') + name;
}

// --- state and the tick ------------------------------------------------------

bool TAudPlay::AwaitingDevice() const {
    return cdProbe != nullptr || (media && media->IsOpening());
}

void TAudPlay::PollState() {
    if (cdProbe) {
        state = PlayState::Opening;
        return;
    }
    if (mode == 'C' && cdDevice) {
        CdAudioDevice::Mode cdMode = CdAudioDevice::Mode::Other;
        if (!cdDevice->GetMode(cdMode)) {
            CdFailed();
            return;
        }
        state = cdMode == CdAudioDevice::Mode::Playing ? PlayState::Playing
                : cdMode == CdAudioDevice::Mode::Stopped || cdMode == CdAudioDevice::Mode::Paused
                    ? PlayState::Stopped
                    : PlayState::Closed;
        return;
    }
    if (mode != 'C' && media && media->IsOpening()) {
        state = PlayState::Opening;
        return;
    }
    if (mode != 'C' && media && media->IsOpen()) {
        const AudioMediaPlayer::State mediaState = media->GetState();
        state = mediaState == AudioMediaPlayer::State::Running   ? PlayState::Playing
                : mediaState == AudioMediaPlayer::State::Stopped ? PlayState::Stopped
                                                                 : PlayState::Closed;
        return;
    }
    state = PlayState::Closed;
}

void TAudPlay::OnTimer() {
    PollState();
    // A load or probe under way answers by itself.
    if (state == PlayState::Opening) return;
    if (state != PlayState::Closed) {
        std::uint32_t done = 0;
        if (mode == 'C' && cdDevice) {
            // The CD step may have stopped, skipped or restarted the disc.
            if (OnCdTick() || mode != 'C' || !cdDevice) return;
            done = elapsed;
        } else if (media && media->IsOpen()) {
            const std::int64_t position = media->Position();
            done = std::uint32_t(std::clamp<std::int64_t>(position / kUnitsPerMilli, 0, UINT32_MAX));
            if (media->AtEnd() || (duration > 0 && position >= duration)) {
                Stop();
                stopped = false;
                state = PlayState::Closed;
                done = trackLength;
            }
        }
        elapsedLabel->setText(TAudTime::TimeText(done));
        SetSliderValue(TAudTime::SliderPosition(done, trackLength));
    }
    if (state != PlayState::Playing) EndOfItem();
}

bool TAudPlay::OnCdTick() {
    std::uint32_t position = 0;
    if (!cdDevice->Position(position)) {
        CdFailed();
        return true;
    }
    const std::uint32_t inTrack = TAudTime::ElapsedInTrack(position, trackStart);
    if (inTrack < trackLength) {
        elapsed = inTrack;
        return false;
    }
    if (cdRandom) {
        Stop();
        PlayNext();
        return true;
    }
    if (track < trackCount) {
        // The disc has run on into the next track.
        std::uint32_t start = 0, length = 0;
        if (!cdDevice->TrackStart(track + 1, start) || !cdDevice->TrackLength(track + 1, length)) {
            CdFailed();
            return true;
        }
        ++track;
        trackStart = start;
        trackLength = length;
        totalLabel->setText(TAudTime::TimeText(trackLength));
        SetTitle(TAudTime::TrackTitle(itemPath, track, trackCount));
        elapsed = TAudTime::ElapsedInTrack(position, trackStart);
        return false;
    }
    Stop();
    if (loop) PlayCd();
    return true;
}

// The item is no longer playing: its end is handled once.
void TAudPlay::EndOfItem() {
    timerOn = false;
    bool playedAgain = false;
    if (!stopped) {
        stopped = true;
        switch (mode) {
        case 'C':
            Stop();
            if (loop || cdRandom) PlayNext();
            return;
        case 'F':
            if (loop && media && media->IsOpen()) {
                // The stream stands at its end: it starts over from 0.
                media->SetPosition(0);
                Play();
                playedAgain = true;
            }
            break;
        case 'P':
            if (loop || fileRandom || dirIndex < int(dirFiles.size()) - 1) {
                // The next entry loads and plays when it is ready; its Play
                // starts the timer again.
                autoStart = true;
                PlayNext();
            }
            break;
        default:
            break;
        }
    }
    if (!itemPath.isEmpty() && playedAgain)
        timerOn = true;
    else
        SetTimer(false);
}

void TAudPlay::OnMediaFailed() {
    // A file that breaks while it plays ends like a finished one, so a
    // folder plays on with its next file; a whole list that breaks this way
    // stops once every entry has failed in a row.
    ++failuresInRow;
    if (failuresInRow >= std::max<int>(1, int(dirFiles.size())) || mode != 'P') {
        Stop();
        return;
    }
    if (!stopped) OnTimer();
}

// --- play, stop, pause, rewind, seek --------------------------------------------

void TAudPlay::Play() {
    // A file or a disc still on its way plays when it arrives.
    if (AwaitingDevice()) {
        playWhenOpen = true;
        return;
    }
    if (mode == 'C') {
        if (!cdDevice) return;
        if (track != 0 && track <= trackCount && elapsed < trackLength) {
            if (!cdDevice->Seek(trackStart + elapsed) || !cdDevice->Play()) {
                CdFailed();
                return;
            }
        }
    } else {
        if (!media || !media->IsOpen()) return;
        media->Run();
    }
    playButton->SetPicture(QStringLiteral("VidPlyOn"), 'W');
    stopped = false;
    pausedByKey = false;
    SetTimer(true);
}

void TAudPlay::Stop() {
    SetTimer(false);
    playWhenOpen = false;
    if (mode == 'C' && cdDevice && !cdDevice->Stop()) CdFailed();
    if (media && media->IsOpen()) media->Stop();
    playButton->SetPicture(QStringLiteral("VidPlyOf"), 'W');
    stopped = true;
    pausedByKey = false;
}

void TAudPlay::CdFailed() {
    SetTimer(false);
    DropCd();
    trackCount = 0;
    track = 0;
    state = PlayState::Closed;
    playButton->SetPicture(QStringLiteral("VidPlyOf"), 'W');
    stopped = true;
    Message(kCdOpenFailed);
}

void TAudPlay::TogglePause() {
    pausedByKey = false;
    if (itemPath.isEmpty() && !AwaitingDevice()) return;
    PollState();
    // Pausing what is on its way to play keeps it from starting.
    if (state == PlayState::Playing || (state == PlayState::Stopped && timerOn) ||
        (state == PlayState::Opening && playWhenOpen)) {
        Stop();
        pausedByKey = true;
    } else {
        Play();
    }
}

void TAudPlay::Rewind() {
    Stop();
    if (itemPath.isEmpty()) return;
    elapsedLabel->setText(TAudTime::TimeText(0));
    SetSliderValue(0);
    if (mode == 'C' && cdDevice) {
        if (elapsed > 0) {
            elapsed = 0;
            if (!cdDevice->Seek(trackStart)) CdFailed();
        } else {
            PlayCd();
        }
        return;
    }
    if (media && media->IsOpen() && media->Position() > 1) {
        media->SetPosition(0);
        return;
    }
    if (mode == 'P' && !dirFiles.isEmpty()) {
        dirIndex = 0;
        dirRemaining = 0;
        if (fileRandom) PickUnplayed();
        LoadDirectoryEntry();
    }
}

void TAudPlay::SeekToSlider() {
    PollState();
    if (state == PlayState::Closed || state == PlayState::Opening) {
        SetSliderValue(0);
        return;
    }
    const float fraction = float(slider->value()) * 0.005f;
    if (mode == 'C' && cdDevice) {
        const auto target = std::uint32_t(float(trackLength) * fraction + float(trackStart));
        if (!cdDevice->Seek(target) || (state == PlayState::Playing && !cdDevice->Play())) {
            CdFailed();
            return;
        }
    } else if (media && media->IsOpen()) {
        // The stream settles at the new place by itself; its position reads
        // as the new place meanwhile.
        media->SetPosition(std::int64_t(double(duration) * double(fraction)));
    }
    OnTimer();
}

// --- next, previous, random order ------------------------------------------------

void TAudPlay::PlayNext() {
    StepAndPlay(true);
}

void TAudPlay::PlayPrevious() {
    StepAndPlay(false);
}

void TAudPlay::StepAndPlay(bool forward) {
    PollState();
    if (mode == 'C' && cdDevice) {
        if (state == PlayState::Playing) Stop();
        if (trackCount == 0 || !cdDevice) return;
        int next = forward ? (track >= trackCount ? 1 : track + 1) : (track <= 1 ? trackCount : track - 1);
        if (cdRandom) {
            const int drawn = int(Random(std::uint32_t(trackCount))) + 1;
            next = drawn != track ? drawn : next;
        }
        track = next;
        StartCdTrack();
        if (cdDevice) Play();
        return;
    }
    if (mode != 'P') return;
    const bool wasPlaying = state == PlayState::Playing || (state == PlayState::Opening && playWhenOpen);
    if (wasPlaying) Stop();
    if (dirFiles.isEmpty()) return;
    StepDirectoryIndex(forward);
    // The entry plays once it has loaded.
    if (wasPlaying) autoStart = true;
    LoadDirectoryEntry();
}

void TAudPlay::StepDirectoryIndex(bool forward) {
    const int count = int(dirFiles.size());
    if (fileRandom)
        PickUnplayed();
    else if (forward)
        dirIndex = dirIndex + 1 >= count ? 0 : dirIndex + 1;
    else
        dirIndex = dirIndex <= 0 ? count - 1 : dirIndex - 1;
}

void TAudPlay::PickUnplayed() {
    const int count = int(dirFiles.size());
    dirRemaining = std::min(dirRemaining, count);
    if (dirRemaining < 1) {
        dirPlayed.assign(std::size_t(count), 0);
        dirRemaining = count;
    }
    dirIndex = 0;
    if (count == 0) return;
    int skip = int(Random(std::uint32_t(dirRemaining)));
    --dirRemaining;
    for (int i = 0; i < count; ++i) {
        if (dirPlayed[std::size_t(i)] != 0) continue;
        if (skip-- == 0) {
            dirIndex = i;
            dirPlayed[std::size_t(i)] = 1;
            return;
        }
    }
}

// --- the audio CD ----------------------------------------------------------------

// What the drive probe hands back. A drive nobody takes any more is closed
// and let go of away from the panel's thread.
struct TAudPlay::CdProbe {
    CdProbe() = default;
    CdProbe(CdProbe&&) = default;
    CdProbe& operator=(CdProbe&&) = delete;
    ~CdProbe() {
        if (device) TBackgroundJob::Detach([drive = std::move(device)] { drive->Close(); });
    }
    std::unique_ptr<CdAudioDevice> device;
    bool opened = false;
    bool counted = false;
    int tracks = 0;
};

void TAudPlay::DropCd() {
    if (!cdDevice) return;
    TBackgroundJob::Detach([drive = std::move(cdDevice)] { drive->Close(); });
}

void TAudPlay::PlayCd() {
    playAfterScan = false;
    Stop();
    // A file still loading is not wanted any more.
    if (media && media->IsOpening()) ReleaseMedia();
    DropCd();
    trackCount = 0;
    track = 0;
    std::unique_ptr<CdAudioDevice> drive = devices.makeCdDevice ? devices.makeCdDevice() : nullptr;
    if (!drive) {
        Message(kCdOpenFailed);
        return;
    }
    // Finding a drive with an audio disc may take many seconds: the probe
    // runs on a thread of its own and the disc plays when it answers.
    auto probe = [drive = std::move(drive)]() mutable {
        CdProbe found;
        found.opened = drive->Open();
        if (found.opened) found.counted = drive->TrackCount(found.tracks);
        found.device = std::move(drive);
        return found;
    };
    cdProbe = TBackgroundJob::Start(this, std::move(probe), [this](CdProbe found) { OnCdProbed(found); });
    playWhenOpen = true;
}

void TAudPlay::OnCdProbed(CdProbe& found) {
    cdProbe.reset();
    const bool play = playWhenOpen;
    playWhenOpen = false;
    if (!found.opened) {
        Message(kCdOpenFailed);
        return;
    }
    cdDevice = std::move(found.device);
    itemPath = QStringLiteral("CD");
    if (!found.counted) {
        CdFailed();
        return;
    }
    trackCount = std::max(0, found.tracks);
    if (cdRandom && trackCount > 0) {
        SetButtonFont(randomButton, false, true);
        track = int(Random(std::uint32_t(trackCount))) + 1;
    } else {
        SetButtonFont(randomButton, false, false);
        track = trackCount > 0 ? 1 : 0;
    }
    SetTitleInk(kCdColor);
    SetTitle(itemPath);
    SetButtonFont(cdButton, true, true);
    SetButtonFont(playDirButton, false, false);
    mode = 'C';
    StartCdTrack();
    // Stopped or paused while the drives were probed: the disc waits.
    if (cdDevice && play) Play();
    autoStart = false;
}

void TAudPlay::StartCdTrack() {
    std::uint32_t start = 0, length = 0;
    if (track < 1) {
        // A disc without tracks: nothing to place.
        trackStart = elapsed = trackLength = 0;
        ShowTimes(0, 0);
        SetTitle(TAudTime::TrackTitle(itemPath, track, trackCount));
        return;
    }
    if (!cdDevice->TrackStart(track, start) || !cdDevice->TrackLength(track, length)) {
        CdFailed();
        return;
    }
    trackStart = start;
    elapsed = 0;
    trackLength = length;
    if (!cdDevice->Seek(trackStart)) {
        CdFailed();
        return;
    }
    ShowTimes(trackLength, 0);
    SetTitle(TAudTime::TrackTitle(itemPath, track, trackCount));
    title->setToolTip(itemPath);
    if (track == trackCount && trackLength > kLastTrackMargin) trackLength -= kLastTrackMargin;
}

// --- the play folder -----------------------------------------------------------

void TAudPlay::SetPlayDirectory(const QString& folder, bool withSubfolders, bool random) {
    playDir = folder;
    dirLabel->setText(CompactPathToWidth(folder, dirLabel->width() - 4, dirLabel->font()));
    dirLabel->setToolTip(folder);
    subfolders = withSubfolders;
    if (random != fileRandom) ToggleRandom();
    dirScanned = false;
    // A scan of the folder before is of no use any more.
    scan->Cancel();
}

void TAudPlay::ChoosePlayDirectory() {
    if (engine) engine->ticksAllowed = 0;
    QString folder = playDir;
    bool withSubfolders = subfolders;
    if (chooseFolder && chooseFolder(folder, withSubfolders) &&
        (folder != playDir || withSubfolders != subfolders)) {
        if (mode == 'P') {
            PollState();
            if (state == PlayState::Playing) Stop();
        }
        SetPlayDirectory(folder, withSubfolders, fileRandom);
        if (mode == 'P') PlayDirectory();
    }
    setFocus();
    if (engine) engine->ticksAllowed = 1;
}

void TAudPlay::PlayDirectory() {
    if (playDir.isEmpty()) {
        if (!showFlag) Message(kChooseDirectory);
        return;
    }
    Stop();
    if (!dirScanned) {
        if (scan->Running()) {
            playAfterScan = true;
            return;
        }
        dirFiles.clear();
        dirPlayed.clear();
        dirIndex = 0;
        dirRemaining = 0;
        if (!BrvImgUt::TImgIO::DirExists(playDir.toStdString())) {
            dirScanned = true;
            return;
        }
        playAfterScan = true;
        scan->Start(playDir, subfolders);
        return;
    }
    StartDirectoryEntry();
}

void TAudPlay::OnScanFinished(const QStringList& files) {
    dirFiles = files;
    dirScanned = true;
    dirIndex = 0;
    dirRemaining = int(dirFiles.size());
    dirPlayed.assign(dirFiles.size(), 0);
    if (!playAfterScan) return;
    playAfterScan = false;
    StartDirectoryEntry();
}

void TAudPlay::StartDirectoryEntry() {
    if (dirFiles.isEmpty()) {
        if (!showFlag) Message(kNoAudioFiles);
        return;
    }
    SetTitleInk(kDirColor);
    SetButtonFont(playDirButton, false, true);
    SetButtonFont(cdButton, false, false);
    mode = 'P';
    autoStart = true;
    failuresInRow = 0;
    if (fileRandom) {
        SetButtonFont(randomButton, false, true);
        PickUnplayed();
    } else {
        SetButtonFont(randomButton, false, false);
    }
    LoadDirectoryEntry();
}

void TAudPlay::LoadDirectoryEntry(bool passingOn) {
    const int count = int(dirFiles.size());
    if (count == 0) return;
    if (!passingOn) entriesPassed = 0;
    dirIndex = std::clamp(dirIndex, 0, count - 1);
    itemName = dirFiles[dirIndex];
    itemPath = JoinPlayDir(itemName);
    LoadMedia();
}

// --- single files ---------------------------------------------------------------

void TAudPlay::SelectAudioFile() {
    if (!engine) return;
    QString start;
    QString file;
    if (!itemPath.isEmpty() && itemPath != QStringLiteral("CD"))
        file = itemPath;
    else
        start = !playDir.isEmpty() ? playDir : (cfg ? QString::fromStdString(cfg->audioFolder) : QString());
    engine->ticksAllowed = 0;
    if (chooseFile && chooseFile(file, start)) OpenAudioFile(file, true);
    engine->ticksAllowed = 1;
}

void TAudPlay::OpenAudioFile(const QString& path, bool start) {
    if (playDir.isEmpty() && cfg)
        SetPlayDirectory(QString::fromStdString(cfg->audioFolder), cfg->blockA[kAAudioSubfolders] != 0,
                         cfg->blockA[kAAudioRandom] != 0);
    if (path.isEmpty() || path == itemPath) return;
    if (!BrvImgUt::TImgIO::FileFound(path.toStdString())) {
        if (!showFlag) Message(kFileMissing + path);
        return;
    }
    playAfterScan = false;
    Stop();
    itemPath = path;
    itemName = path;
    autoStart = start;
    mode = 'F';
    SetTitleInk(kFileColor);
    SetButtonFont(playDirButton, false, false);
    SetButtonFont(cdButton, false, false);
    LoadMedia();
}

void TAudPlay::LoadMedia() {
    // A file chosen while the CD drives are probed: the disc is not wanted.
    cdProbe.reset();
    PollState();
    // Whether the new item plays once loaded is decided now.
    const bool play =
        autoStart || state == PlayState::Playing || (state == PlayState::Opening && playWhenOpen);
    Stop();
    ReleaseMedia();
    autoStart = false;
    if (itemPath.isEmpty()) {
        SetTitle(QString());
        return;
    }
    media = devices.MakeMediaPlayer();
    if (!media) {
        if (!showFlag) Message(kInitFailed);
        SetTitle(itemName);
        return;
    }
    connect(media.get(), &AudioMediaPlayer::opened, this, &TAudPlay::OnMediaOpened);
    connect(media.get(), &AudioMediaPlayer::ended, this, [this] {
        failuresInRow = 0;
        if (timerOn) OnTimer();
    });
    connect(media.get(), &AudioMediaPlayer::failed, this, [this] { OnMediaFailed(); });
    playWhenOpen = play;
    const QString shown = mode == 'P' && !dirFiles.isEmpty()
                              ? itemName + QStringLiteral("  (") + QString::number(dirIndex + 1) +
                                    QStringLiteral(" of ") + QString::number(dirFiles.size()) +
                                    QLatin1Char(')')
                              : itemName;
    SetTitle(CompactPathToWidth(shown, title->width() - 4, title->font()));
    media->Open(itemPath);
}

void TAudPlay::OnMediaOpened(AudioMediaPlayer::OpenResult result) {
    const bool play = playWhenOpen;
    playWhenOpen = false;
    if (result != AudioMediaPlayer::OpenResult::Ready) {
        ReleaseMedia();
        // A box nobody is there to close would hold the show: while it runs
        // the file is passed over in silence.
        if (!showFlag)
            Message(result == AudioMediaPlayer::OpenResult::CannotStart ? kInitFailed : kRenderFailed);
        SetTitle(itemName);
        // An unattended show passes a file it cannot play and goes on with
        // the next; once round the list with nothing playable it stops.
        if (mode == 'P' && showFlag && ++entriesPassed < int(dirFiles.size())) {
            autoStart = play;
            StepDirectoryIndex(true);
            LoadDirectoryEntry(true);
        }
        return;
    }
    media->SetVolume(1.0);
    duration = media->Duration();
    trackLength = std::uint32_t(std::clamp<std::int64_t>(duration / kUnitsPerMilli, 0, UINT32_MAX));
    ShowTimes(trackLength, 0);
    title->setToolTip(itemPath);
    if (play) Play();
}

void TAudPlay::ReleaseMedia() {
    if (!media) return;
    media->disconnect(this);
    media->Close();
    // The player may be the sender of the answer being handled: it goes
    // from the event loop, or with the panel.
    retired.push_back(std::move(media));
    if (retired.size() == 1) QTimer::singleShot(0, this, [this] { retired.clear(); });
}
