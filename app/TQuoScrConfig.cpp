// The configuration window opened from the running show (the C key).
#include "app/TQuoScr.h"
#include "config/TAutoCfg.h"
#include "engine/TEngine.h"

void TQuoScr::OpenConfiguration() {
    // Ticks wait while the window is open; what it saves into the shared
    // record is what the show draws from afterwards.
    const std::uint8_t wasActive = engine->HoldTicks(false);
    {
        TAutoCfg window(cfg.get(), engine.get(), this);
        window.exec();
    }
    engine->ResumeTicks(wasActive, false);
}
