// Work that the first picture of the window does not need, held back until that
// picture is on screen: whatever runs before it delays what the reader first sees.
#pragma once

#include <chrono>
#include <functional>

class QQuickWindow;

namespace qm {

struct FirstFrameWait {
    // After the first frame, until the window has drawn nothing new for this long (an
    // opening transition or a first burst of updates has ended) ...
    std::chrono::milliseconds quiet = std::chrono::milliseconds(100);
    // ... but no longer than this after the first frame (a window that keeps drawing).
    std::chrono::milliseconds longest = std::chrono::seconds(2);
    // A window that shows no frame in this time (started minimised, never exposed)
    // runs the job then, so held-back work still happens.
    std::chrono::milliseconds noFrame = std::chrono::seconds(3);
};

// Runs `job` once, on the window's thread and from its event loop, after `window` has
// presented its first frame and settled as `wait` says. Nothing runs when the window
// is destroyed before.
void afterFirstFrame(QQuickWindow *window, std::function<void()> job, FirstFrameWait wait = {});

} // namespace qm
