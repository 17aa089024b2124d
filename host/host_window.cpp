#include "host_window.h"
#include "host_services.h"
#include "shell/quillmere_app.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcWindow, "quillmere.window", QtWarningMsg)

namespace host {

namespace {
// Qt Quick draws through OpenGL by default. Where OpenGL is only a software rasteriser
// (virtual machines, remote desktops, CI) Qt Quick's own software renderer starts
// faster and needs less memory, so the renderer is picked by asking OpenGL what it
// runs on. QT_QUICK_BACKEND (and QSG_RHI_BACKEND) still decide when set.
void chooseRenderer()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    QByteArray renderer;
    if (context.create() && context.makeCurrent(&surface)) {
        renderer = QByteArray(reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER)));
        context.doneCurrent();
    }
    const QByteArray lower = renderer.toLower();
    const bool softwareOnly = renderer.isEmpty() || lower.contains("llvmpipe") || lower.contains("softpipe")
        || lower.contains("swiftshader") || lower.contains("software rasterizer");
    qCDebug(lcWindow).noquote() << "OpenGL renderer:" << renderer << (softwareOnly ? "(software renderer chosen)" : "");
    if (softwareOnly)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}
} // namespace

int run(QGuiApplication &app, const std::function<void(QQuickWindow *)> &onWindowShown)
{
    QGuiApplication::setApplicationName(QStringLiteral("quillmere"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    QGuiApplication::setQuitOnLastWindowClosed(true);

    StandardLocations locations;
    qm::JsonPreferenceStore preferences(preferencesFile());
    DesktopUrlOpener opener;
    SystemClipboard clipboard;
    registerServices(locations, preferences, opener, clipboard);

    chooseRenderer();
    QQmlApplicationEngine engine;
    qm::main(engine);
    if (engine.rootObjects().isEmpty())
        return 1;

    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (window)
        qCDebug(lcWindow).noquote() << "Window shown:" << window->title() << window->width() << "x" << window->height();
    if (window && onWindowShown)
        onWindowShown(window);

    const int status = app.exec();
    preferences.flush();
    return status;
}

} // namespace host
