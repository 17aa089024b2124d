// Work that the first picture of the window does not need, held back until that
// picture is on screen: whatever runs before it delays what the reader first sees.
#pragma once

#include <chrono>
#include <functional>

class QQuickWindow;

namespace qm {

// Runs `job` once, on the window's thread, after `window` has presented its first frame
// (from the event loop, so the frame reaches the screen first). A window that shows no
// frame within `fallback` (started minimised, or never exposed) runs the job then, so
// held-back work still happens. Nothing runs when the window is destroyed before.
void afterFirstFrame(QQuickWindow *window, std::function<void()> job,
                     std::chrono::milliseconds fallback = std::chrono::seconds(3));

} // namespace qm
