// The desktop program around the application library: native services, the main
// window and the event loop.
#pragma once

#include <functional>

class QGuiApplication;
class QQuickWindow;

namespace host {

// Registers the native services, loads the main window and runs the event loop until
// the window closes. `onWindowShown`, when given, receives the window once it is loaded
// (a test host attaches its automation there). Returns the program's exit status.
int run(QGuiApplication &app, const std::function<void(QQuickWindow *)> &onWindowShown = {});

} // namespace host
