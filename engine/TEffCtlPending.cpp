// Family drivers whose families are still to come: each makes nothing or
// does nothing, so a stored record of such a family is left as it is. Remove
// an entry here when its family defines the member.
#include "engine/TEffCtl.h"

#include "engine/TEffView.h"
#include "engine/TEngine.h"

void TEffCtl::CreateMirrorShape(char kind, std::int16_t code) {
    familyIndex = kMirror;
    NoteEffectCode(code);
}

void TEffCtl::BuildMirror() {
    TEffView* view = View();
    if (!view || !view->PendingRecord() || !mirShape || !view->Source()) return;
    mirShape->Build(view->Source(), true, optBlock ? optBlock->qexOpts[1] : 0);
    RenderFrame();
    mirShape.reset();
    view->ClearPendingRecord();
}

// No script player exists before its own file defines this.
void TScrPlayerDeleter::operator()(TScrPlayer*) const {}
