#pragma once
// The room renderer as the effect engine sees it: an object the controller
// owns while rooms are on, deleted through this base, which draws the
// current room into the view's frame. The back ends derive from it.
class TQuoRoom {
  public:
    TQuoRoom() = default;
    TQuoRoom(const TQuoRoom&) = delete;
    TQuoRoom& operator=(const TQuoRoom&) = delete;
    virtual ~TQuoRoom() = default;

    // Draws the room (walls and bubbles textured from the frame) and reads
    // it back into the frame; advance false keeps the roaming camera still.
    virtual void Render(bool advance) {}
};
