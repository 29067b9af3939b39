#pragma once
// The roaming ticks of the motion groups (RoomMotions), one per group, all
// in the Direct3D frame: each moves the observer of its step by one tick of
// the motion code.
#include "rooms/RoomMotions.h"

namespace RoomMotionSteps {

// Walks of the box rooms: forward to a wall and turning there, pivots on the
// spot ("Random Walk and Pivot", "Sit and Spin").
void BoxWalk(int code, RoomMotions::Step& step);
// Walks along a corridor, turning at its ends, with random backups and
// vertical travel for some codes.
void Corridor(int code, RoomMotions::Step& step);
// The skyscraper's vertical travel and its outer excursions.
void Skyscraper(int code, RoomMotions::Step& step);
// Circling, bouncing and orbiting in and around the sphere.
void Sphere(int code, RoomMotions::Step& step);
// Travel inside and outside along the torus's ring.
void TorusRing(int code, RoomMotions::Step& step);
// The spin on the torus's axis, moving up and down.
void TorusSpin(int code, RoomMotions::Step& step);
// The pyramid's and the carousel's motions about the vertical axis.
void Pyramid(int code, RoomMotions::Step& step);
void Carousel(int code, RoomMotions::Step& step);

} // namespace RoomMotionSteps
