// The saver's audio: the player panel created on demand (saver mode only),
// the audio started with the show and stopped with it, the panel's keys and
// what the pointer may do while the panel shows.
#include "app/TQuoScr.h"

#include "data/TCfgRec.h"
#include "engine/TEngine.h"
#include "player/TAudPlay.h"

#include <QCursor>

TAudPlay* TQuoScr::EnsureAudioPanel() {
    if (audioPanel || mode != SaverMode::kSaver) return audioPanel.get();
    audioPanel = std::make_unique<TAudPlay>(engine.get(), cfg.get(), this, audioDevices);
    const auto& a = cfg->blockA;
    audioPanel->SetPlayDirectory(QString::fromStdString(cfg->audioFolder), a[kAAudioSubfolders] != 0,
                                 a[kAAudioRandom] != 0);
    PlaceAudioPanel();
    return audioPanel.get();
}

void TQuoScr::PlaceAudioPanel() {
    if (audioPanel) audioPanel->move(width() - audioPanel->width(), height() - audioPanel->height());
}

bool TQuoScr::AudioPanelShown() const {
    return audioPanel && audioPanel->isVisible();
}

void TQuoScr::ToggleAudioPanel() {
    if (mode != SaverMode::kSaver) return;
    if (!audioPanel) {
        // A new panel starts hidden; this call shows it.
        EnsureAudioPanel();
    }
    if (audioPanel->isVisible()) {
        audioPanel->hide();
        // Hiding the panel is no mouse move: the pointer's place counts
        // from here.
        const QPoint p = mapFromGlobal(QCursor::pos());
        mouseStartX = p.x();
        mouseStartY = p.y();
        ApplySaverCursor();
    } else {
        audioPanel->show();
        audioPanel->raise();
        setCursor(Qt::ArrowCursor);
    }
}

void TQuoScr::StartShowAudio() {
    const auto& a = cfg->blockA;
    if (mode != SaverMode::kSaver || !a[kAPlayAudio]) return;
    TAudPlay* panel = EnsureAudioPanel();
    panel->showFlag = true;
    if ((a[kAAudioLoop] != 0) != panel->loop) panel->ToggleLoop();
    const bool randomNow = panel->mode == 'C' ? panel->cdRandom : panel->fileRandom;
    if (a[kAAudioRandom] && !randomNow) panel->ToggleRandom();
    panel->PollState();
    if (panel->state != TAudPlay::PlayState::Playing && !panel->StartPending()) {
        const QString folder = QString::fromStdString(cfg->audioFolder);
        if (a[kAAudioSource] == 'P' && !folder.isEmpty()) {
            panel->SetPlayDirectory(folder, a[kAAudioSubfolders] != 0, a[kAAudioRandom] != 0);
            panel->autoStart = true;
            panel->PlayDirectory();
        } else if (a[kAAudioSource] == 'C') {
            panel->autoStart = true;
            panel->mode = 'C';
            if (a[kAAudioRandom] && !panel->cdRandom) panel->ToggleRandom();
            panel->PlayCd();
        }
    }
    if ((a[kAShowPlayer] != 0) != panel->isVisible()) ToggleAudioPanel();
}

void TQuoScr::StopShowAudio() {
    if (!cfg->blockA[kAPlayAudio] || !audioPanel) return;
    audioPanel->PollState();
    if (audioPanel->state == TAudPlay::PlayState::Playing || audioPanel->StartPending() ||
        audioPanel->pausedByKey)
        audioPanel->Stop();
    audioPanel->showFlag = false;
}

// Ctrl with Right, Left or Down.
void TQuoScr::AudioKey(int direction) {
    if (mode != SaverMode::kSaver) return;
    if (!audioPanel) ToggleAudioPanel();
    TAudPlay* panel = audioPanel.get();
    panel->PollState();
    if (panel->state == TAudPlay::PlayState::Closed && !panel->playDir.isEmpty() && !panel->dirScanned) {
        panel->PlayDirectory();
        return;
    }
    if (direction > 0)
        panel->PlayNext();
    else if (direction < 0)
        panel->PlayPrevious();
    else
        panel->TogglePause();
}

// Space and Pause: the show and its audio pause and go on together.
void TQuoScr::PauseOrResume() {
    if (engine->timerActive) {
        StopTimer(true);
        if (audioPanel) {
            audioPanel->PollState();
            if (audioPanel->state == TAudPlay::PlayState::Playing || audioPanel->StartPending())
                audioPanel->TogglePause();
        }
    } else if (ShowRunning() || engine->wanderingOn || engine->scriptRunning || engine->colorAnimOn ||
               engine->roamingOn) {
        StartTimer();
        if (audioPanel && audioPanel->pausedByKey) audioPanel->TogglePause();
    } else if (audioPanel) {
        audioPanel->PollState();
        if (audioPanel->state == TAudPlay::PlayState::Playing || audioPanel->StartPending() ||
            audioPanel->pausedByKey)
            audioPanel->TogglePause();
    }
}

// Enter hides a shown panel; otherwise it ends the saver.
void TQuoScr::EnterKey() {
    if (AudioPanelShown())
        ToggleAudioPanel();
    else
        CloseWhenArmed();
}

// True when the pointer's move or click belongs to the shown panel and must
// not end the saver.
bool TQuoScr::PointerKeptByAudioPanel(const QPoint& p, bool release) {
    if (!AudioPanelShown()) return false;
    if (release) return audioPanel->geometry().adjusted(0, 0, 1, 1).contains(p);
    setCursor(Qt::ArrowCursor);
    return true;
}
