#pragma once
// Qt spreads a large picture's conversion or smooth scaling over its own
// shared thread pool, whichever thread asks, and makes the pool's threads
// when they are first needed, at the priority of the thread asking then; a
// thread idle for half a minute goes and is made again the same way. Made by
// a background thread (a picture converted while an effect is built aside),
// the pool runs at the background's priority, and the window's next frame
// converted through it waits behind every busy process of the machine.
// So the pool is made once, in full, by the window's thread at the start,
// and its threads are kept for the life of the process. Where only some can
// be made at that moment, the pool keeps to those; where none can, they are
// left to Qt to make on demand.
class TQtThreadPool {
  public:
    // Makes every thread of Qt's shared pool now, at the calling thread's
    // priority, and keeps them. Call it on the window's thread before any
    // background thread starts; it does not wait for the threads.
    static void MakeAtThisThreadsPriority();
};
