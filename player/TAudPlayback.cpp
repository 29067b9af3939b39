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
#include "platform/GstMediaPlayer.h"
#include "platform/Random.h"
#include "player/TAudDirScan.h"
#include "player/TAudTime.h"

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

void TAudPlay::PollState() {
    if (mode == 'C' && cdDevice) {
        CdAudioDevice::Mode cdMode = CdAudioDevice::Mode::Other;
        if (!cdDevice->GetMode(cdMode)) {
            CdFailed();
            return;
        }
        state = cdMode == CdAudioDevice::Mode::Playing                                            ? 'r'
                : cdMode == CdAudioDevice::Mode::Stopped || cdMode == CdAudioDevice::Mode::Paused ? 'p'
                                                                                                  : 'x';
        return;
    }
    if (mode != 'C' && media && media->IsOpen()) {
        const GstMediaPlayer::State mediaState = media->GetState();
        state = mediaState == GstMediaPlayer::State::Running   ? 'r'
                : mediaState == GstMediaPlayer::State::Stopped ? 'p'
                                                               : 'x';
        return;
    }
    state = 'x';
}

void TAudPlay::OnTimer() {
    PollState();
    if (state != 'x') {
        std::uint32_t done = 0;
        if (mode == 'C' && cdDevice) {
            OnCdTick();
            // The CD step may have stopped, skipped or restarted the disc.
            if (mode != 'C' || !cdDevice || state == 'e') {
                if (state == 'e') state = 'x';
                return;
            }
            done = elapsed;
        } else if (media && media->IsOpen()) {
            const std::int64_t position = media->Position();
            done = std::uint32_t(std::clamp<std::int64_t>(position / kUnitsPerMilli, 0, UINT32_MAX));
            if (media->AtEnd() || (duration > 0 && position >= duration)) {
                Stop();
                stopped = false;
                state = 'x';
                done = trackLength;
            }
        }
        elapsedLabel->setText(TAudTime::TimeText(done));
        SetSliderValue(TAudTime::SliderPosition(done, trackLength));
    }
    if (state != 'r') EndOfItem();
}

// state 'e' tells OnTimer that this step ended the tick.
void TAudPlay::OnCdTick() {
    std::uint32_t position = 0;
    if (!cdDevice->Position(position)) {
        CdFailed();
        state = 'e';
        return;
    }
    const std::uint32_t inTrack = TAudTime::ElapsedInTrack(position, trackStart);
    if (inTrack < trackLength) {
        elapsed = inTrack;
        return;
    }
    if (cdRandom) {
        Stop();
        PlayNext();
        state = 'e';
        return;
    }
    if (track < trackCount) {
        // The disc has run on into the next track.
        std::uint32_t start = 0, length = 0;
        if (!cdDevice->TrackStart(track + 1, start) || !cdDevice->TrackLength(track + 1, length)) {
            CdFailed();
            state = 'e';
            return;
        }
        ++track;
        trackStart = start;
        trackLength = length;
        totalLabel->setText(TAudTime::TimeText(trackLength));
        SetTitle(TAudTime::TrackTitle(itemPath, track, trackCount));
        elapsed = TAudTime::ElapsedInTrack(position, trackStart);
        return;
    }
    Stop();
    if (loop) PlayCd();
    state = 'e';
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
                PlayNext();
                Play();
                playedAgain = true;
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
    if (mode == 'C' && cdDevice && !cdDevice->Stop()) CdFailed();
    if (media && media->IsOpen()) media->Stop();
    playButton->SetPicture(QStringLiteral("VidPlyOf"), 'W');
    stopped = true;
    pausedByKey = false;
}

void TAudPlay::CdFailed() {
    SetTimer(false);
    if (cdDevice) cdDevice->Close();
    cdDevice.reset();
    trackCount = 0;
    track = 0;
    state = 'x';
    playButton->SetPicture(QStringLiteral("VidPlyOf"), 'W');
    stopped = true;
    Message(kCdOpenFailed);
}

void TAudPlay::TogglePause() {
    pausedByKey = false;
    if (itemPath.isEmpty()) return;
    PollState();
    if (state == 'r' || (state == 'p' && timerOn)) {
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
    if (state == 'x') {
        SetSliderValue(0);
        return;
    }
    const float fraction = float(slider->value()) * 0.005f;
    if (mode == 'C' && cdDevice) {
        const auto target = std::uint32_t(float(trackLength) * fraction + float(trackStart));
        if (!cdDevice->Seek(target) || (state == 'r' && !cdDevice->Play())) {
            CdFailed();
            return;
        }
    } else if (media && media->IsOpen()) {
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
        if (state == 'r') Stop();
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
    const bool wasPlaying = state == 'r';
    if (wasPlaying) Stop();
    if (dirFiles.isEmpty()) return;
    StepDirectoryIndex(forward);
    LoadDirectoryEntry();
    if (wasPlaying) Play();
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

void TAudPlay::PlayCd() {
    playAfterScan = false;
    Stop();
    if (cdDevice) cdDevice->Close();
    cdDevice.reset();
    trackCount = 0;
    track = 0;
    std::unique_ptr<CdAudioDevice> drive = devices.makeCdDevice ? devices.makeCdDevice() : nullptr;
    if (!drive || !drive->Open()) {
        Message(kCdOpenFailed);
        return;
    }
    cdDevice = std::move(drive);
    itemPath = QStringLiteral("CD");
    int count = 0;
    if (!cdDevice->TrackCount(count)) {
        CdFailed();
        return;
    }
    trackCount = std::max(0, count);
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
    if (cdDevice) Play();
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
            if (state == 'r') Stop();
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

bool TAudPlay::LoadDirectoryEntry() {
    const int count = int(dirFiles.size());
    for (int tries = 0; count > 0; ++tries) {
        dirIndex = std::clamp(dirIndex, 0, count - 1);
        itemName = dirFiles[dirIndex];
        itemPath = JoinPlayDir(itemName);
        if (LoadMedia()) return true;
        // An unattended show passes a file it cannot play and goes on with
        // the next; once round the list with nothing playable it stops.
        if (!showFlag || tries + 1 >= count) return false;
        autoStart = true;
        StepDirectoryIndex(true);
    }
    return false;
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

bool TAudPlay::LoadMedia() {
    PollState();
    const bool wasPlaying = state == 'r';
    Stop();
    ReleaseMedia();
    if (itemPath.isEmpty()) {
        SetTitle(QString());
        return false;
    }
    if (!GstMediaPlayer::Available()) {
        if (!showFlag) Message(kInitFailed);
        SetTitle(itemName);
        return false;
    }
    media = std::make_unique<GstMediaPlayer>(devices.audioSink);
    if (!media->Open(itemPath)) {
        ReleaseMedia();
        // A box nobody is there to close would hold the show: while it runs
        // the file is passed over in silence.
        if (!showFlag) Message(kRenderFailed);
        SetTitle(itemName);
        return false;
    }
    connect(media.get(), &GstMediaPlayer::ended, this, [this] {
        failuresInRow = 0;
        if (timerOn) OnTimer();
    });
    connect(media.get(), &GstMediaPlayer::failed, this, [this] { OnMediaFailed(); });
    media->SetVolume(1.0);
    duration = media->Duration();
    trackLength = std::uint32_t(std::clamp<std::int64_t>(duration / kUnitsPerMilli, 0, UINT32_MAX));
    ShowTimes(trackLength, 0);
    title->setToolTip(itemPath);
    const QString shown = mode == 'P' && !dirFiles.isEmpty()
                              ? itemName + QStringLiteral("  (") + QString::number(dirIndex + 1) +
                                    QStringLiteral(" of ") + QString::number(dirFiles.size()) +
                                    QLatin1Char(')')
                              : itemName;
    SetTitle(CompactPathToWidth(shown, title->width() - 4, title->font()));
    if (autoStart || wasPlaying) {
        Play();
        autoStart = false;
    }
    return true;
}

void TAudPlay::ReleaseMedia() {
    if (media) media->disconnect(this);
    media.reset();
}
