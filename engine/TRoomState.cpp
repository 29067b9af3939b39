/*
 * Copies, empties and refills what a room owns. The copy constructor duplicates textures, kept
 * pictures and records; one whose nothrow allocation fails stays empty, whereas a failed item
 * table ends the process. SetItems and Clear keep the item count in the settings equal to the size
 * of the table. The destructor goes through Clear as well.
 */
#include "engine/TRoomState.h"

#include "platform/SystemTime.h"

#include <cstdlib>
#include <cstring>
#include <new>

TRoomState::TRoomState() : tick(SystemTime::TickCount()) {}

TRoomState::TRoomState(const TRoomState& src)
    : changeTime(src.changeTime), changeTimeShort(src.changeTimeShort), tick(src.tick),
      settings(src.settings), wallTextureIndex(src.wallTextureIndex),
      bubbleTextureIndex(src.bubbleTextureIndex), frameStamp(src.frameStamp), observer(src.observer),
      texturesKept(src.texturesKept), priorValid(src.priorValid) {
    // Copied in the body so the exception can be caught here. The settings already carry the
    // source's item count, which an empty table would contradict. _Exit runs no destructors or
    // exit handlers.
    try {
        items = src.items;
    } catch (const std::bad_alloc&) {
        std::_Exit(1);
    }
    roomChangeCounters[0] = src.roomChangeCounters[0];
    roomChangeCounters[1] = src.roomChangeCounters[1];
    for (int slot = 0; slot < kSlots; ++slot) {
        if (const TDxTex* dx = src.dxTextures[slot].get()) {
            dxTextures[slot].reset(new (std::nothrow) TDxTex);
            if (dxTextures[slot]) {
                dxTextures[slot]->device = dx->device;
                dxTextures[slot]->format = dx->format;
                dxTextures[slot]->autoMipmap = dx->autoMipmap;
                // A copy that fails leaves an empty record; the back end
                // refills empty slots from the kept pictures.
                dxTextures[slot]->CopyFrom(*dx);
            }
        }
        if (const TGlTex* gl = src.glTextures[slot].get()) {
            glTextures[slot].reset(new (std::nothrow) TGlTex);
            if (glTextures[slot]) glTextures[slot]->CopyFrom(*gl);
        }
        if (const BrvImgUt::TDibImg* kept = src.keptPictures[slot].get()) {
            keptPictures[slot].reset(new (std::nothrow) BrvImgUt::TDibImg);
            // A kept picture is dropped when its copy fails, so a filled slot means a complete
            // picture.
            if (keptPictures[slot] && !keptPictures[slot]->CopyFrom(*kept)) keptPictures[slot].reset();
        }
    }
    if (src.currentPicture) currentPicture.reset(new (std::nothrow) TPicRec(*src.currentPicture));
    if (src.priorPicture) priorPicture.reset(new (std::nothrow) TPicRec(*src.priorPicture));
    CopyList(currentEffects, src.currentEffects);
    CopyList(priorEffects, src.priorEffects);
}

TRoomState::~TRoomState() {
    Clear();
}

// A null record or failed clone still takes up an entry, so currentIndex keeps its meaning: if the
// second of three clones fails, index 2 still finds the third.
void TRoomState::CopyList(TRoomEffectList& to, const TRoomEffectList& from) {
    to.records.clear();
    to.records.reserve(from.records.size());
    for (const auto& record : from.records)
        to.records.push_back(record ? record->Clone(true) : nullptr);
    to.currentIndex = from.currentIndex;
}

void TRoomState::ClearList(TRoomEffectList& list) {
    list.currentIndex = -1;
    while (!list.records.empty())
        list.records.pop_back();
}

// Tests for the records, not their contents: one left empty by a failed copy still counts. Kept
// pictures do not.
bool TRoomState::HoldsTextures() const {
    for (int slot = 0; slot < kSlots; ++slot)
        if (dxTextures[slot] || glTextures[slot]) return true;
    return false;
}

// May run repeatedly, as when a scene clears the room and then deletes it. Both counters advance
// each time, even if the room was already empty.
void TRoomState::Clear() {
    for (int slot = 0; slot < kSlots; ++slot) {
        dxTextures[slot].reset();
        glTextures[slot].reset();
        keptPictures[slot].reset();
    }
    texturesKept = 0;
    settings.SetInt16(kItemCountMirror, 0);
    items.clear();
    items.shrink_to_fit();
    currentPicture.reset();
    ClearList(currentEffects);
    priorPicture.reset();
    ClearList(priorEffects);
    ++roomChangeCounters[0];
    ++roomChangeCounters[1];
}

bool TRoomState::SetItems(const std::uint8_t* data, std::int64_t count) {
    // Null data is accepted with count 0, which empties the table.
    if (count < 0 || count > kMaxItems || (count > 0 && !data)) return false;
    // The new table is filled aside and swapped in last, so a failed allocation leaves the old
    // items and their count alone.
    std::vector<TItem> table;
    try {
        table.resize(std::size_t(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::int64_t i = 0; i < count; ++i)
        std::memcpy(table[std::size_t(i)].data(), data + i * kItemSize, kItemSize);
    items.swap(table);
    settings.SetInt16(kItemCountMirror, int(count));
    return true;
}
