#pragma once
// Deferred destroys and the memory of destroyed objects.
//
// Deferred destroys run at the end of the frame. Destroyed objects are retired rather than freed, so that a
// member function of an object that destroys itself (or is destroyed under it) never runs on freed memory; the
// engine releases them at the end of each frame and on shutdown.

#include <memory>
#include <vector>

namespace Zeltra {

class Object;

class DestroyQueue {
public:
    DestroyQueue() = delete;

    static void Defer(std::shared_ptr<Object> object);
    // Destroys what was deferred, including what those destroys defer in turn.
    static void Flush();
    static void DestroyNow(Object& object);

    static void Retire(std::shared_ptr<Object> object);
    static void ReleaseRetired();
    // Forgets deferred destroys without running them, and releases the retired objects.
    static void Clear();
};

}  // namespace Zeltra
