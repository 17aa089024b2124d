// The desktop program around the application library: native services, the main
// window and the event loop.
#pragma once

#include <QByteArrayView>

#include <functional>
#include <memory>

class QGuiApplication;
class QQmlApplicationEngine;
class QQuickWindow;

namespace host {

// The scene graph renderer of the window: left to Qt's settings, the GPU through
// OpenGL, or Qt Quick's software renderer.
enum class QuickRenderer { AsConfigured, Gpu, Software };

// The renderer for a machine whose OpenGL reports glRenderer as GL_RENDERER (empty
// when no OpenGL context could be made), given the values of QT_QUICK_BACKEND and
// QSG_RHI_BACKEND (empty when unset): the software renderer where OpenGL is only a
// software rasteriser, the GPU otherwise; a set variable leaves the choice to Qt.
QuickRenderer rendererFor(QByteArrayView glRenderer, QByteArrayView quickBackend, QByteArrayView rhiBackend);

// The engine of the main window, its QML already loading on the engine's own thread
// (see qm::preload): made early, the loading goes on while the start does the rest.
std::unique_ptr<QQmlApplicationEngine> startEngine();

// Registers the native services, loads the main window and runs the event loop until
// the window closes. `engine` is the one startEngine() made (or null: one is made
// here). `onWindowShown`, when given, receives the window once it is loaded (a test
// host attaches its automation there). Returns the program's exit status.
int run(QGuiApplication &app, std::unique_ptr<QQmlApplicationEngine> engine,
        const std::function<void(QQuickWindow *)> &onWindowShown = {});
int run(QGuiApplication &app, const std::function<void(QQuickWindow *)> &onWindowShown = {});

} // namespace host
