#include "host_window.h"
#include "host_services.h"
#include "window_placement.h"
#include "shell/quillmere_app.h"
#include "store/core_data_stack.h"
#include "base/start_marks.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QCoroTask>
#include <QDir>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcWindow, "quillmere.window", QtWarningMsg)

namespace host {

namespace {
// SIGTERM and SIGINT end the program as closing its window does (preferences
// written, database log checkpointed): the handler only writes a byte that the event
// loop reads.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[0], &byte, 1);
}

void quitOnSignals(QGuiApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        char byte;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[1], &byte, 1);
        notifier->setEnabled(false);
        QGuiApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Reads GL_RENDERER from a throwaway context; empty when OpenGL is not available.
QByteArray openGlRenderer()
{
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    QByteArray renderer;
    if (context.create() && context.makeCurrent(&surface)) {
        if (const GLubyte *name = context.functions()->glGetString(GL_RENDERER))
            renderer = QByteArray(reinterpret_cast<const char *>(name));
        context.doneCurrent();
    }
    return renderer;
}

bool hasRenderNode()
{
    return !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
}

void chooseRenderer()
{
    const QByteArray quickBackend = qgetenv("QT_QUICK_BACKEND");
    const QByteArray rhiBackend = qgetenv("QSG_RHI_BACKEND");
    if (!quickBackend.isEmpty() || !rhiBackend.isEmpty())
        return; // no need to ask OpenGL: the setting decides
    // Without a render node no GPU can draw: no need to make a context to know that
    // (making one loads the OpenGL drivers for good).
    if (!hasRenderNode()) {
        qCDebug(lcWindow) << "No render node under /dev/dri (software renderer chosen)";
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return;
    }
    const QByteArray renderer = openGlRenderer();
    const QuickRenderer choice = rendererFor(renderer, quickBackend, rhiBackend);
    qCDebug(lcWindow).noquote() << "OpenGL renderer:" << renderer
                                << (choice == QuickRenderer::Software ? "(software renderer chosen)" : "");
    if (choice == QuickRenderer::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}
} // namespace

// Qt Quick draws through OpenGL by default. Where OpenGL is only a software rasteriser
// (virtual machines, remote desktops, CI) Qt Quick's own software renderer starts
// faster and needs less memory. QT_QUICK_BACKEND (and QSG_RHI_BACKEND) still decide
// when set; Qt reads an empty value as unset, and so does this.
QuickRenderer rendererFor(QByteArrayView glRenderer, QByteArrayView quickBackend, QByteArrayView rhiBackend)
{
    if (!quickBackend.isEmpty() || !rhiBackend.isEmpty())
        return QuickRenderer::AsConfigured;
    const QByteArray lower = glRenderer.toByteArray().trimmed().toLower();
    if (lower.isEmpty())
        return QuickRenderer::Software; // no OpenGL at all
    static const char *const kSoftwareRasterisers[] = {
        "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader", "basic render driver",
        "gdi generic", "mesa offscreen",
    };
    for (const char *name : kSoftwareRasterisers)
        if (lower.contains(name))
            return QuickRenderer::Software;
    return QuickRenderer::Gpu;
}

std::unique_ptr<QQmlApplicationEngine> startEngine()
{
    auto engine = std::make_unique<QQmlApplicationEngine>();
    qm::preload(*engine);
    return engine;
}

int run(QGuiApplication &app, const std::function<void(QQuickWindow *)> &onWindowShown)
{
    return run(app, nullptr, onWindowShown);
}

int run(QGuiApplication &app, std::unique_ptr<QQmlApplicationEngine> givenEngine,
        const std::function<void(QQuickWindow *)> &onWindowShown)
{
    QGuiApplication::setApplicationName(QStringLiteral("quillmere"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    QGuiApplication::setQuitOnLastWindowClosed(true);
    quitOnSignals(app);

    StandardLocations locations;
    qm::JsonPreferenceStore preferences(preferencesFile());
    DesktopUrlOpener opener;
    SystemClipboard clipboard;
    registerServices(locations, preferences, opener, clipboard);

    chooseRenderer();
    qm::startMark("renderer");
    // Held here, after the services: the window and its QML go before the services
    // they use when the program ends.
    std::unique_ptr<QQmlApplicationEngine> engineHolder =
        givenEngine ? std::move(givenEngine) : std::make_unique<QQmlApplicationEngine>();
    QQmlApplicationEngine &engine = *engineHolder;
    qm::startMark("engine");
    // The window comes back where it was (the preferences file is small: read now).
    QCoro::waitFor(preferences.ready());
    qm::startMark("preferences");
    engine.setInitialProperties(initialWindowProperties(preferences));
    qm::main(engine);
    qm::startMark("loaded");
    if (engine.rootObjects().isEmpty())
        return 1;

    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (window)
        qCDebug(lcWindow).noquote() << "Window shown:" << window->title() << window->width() << "x" << window->height();
    if (window && qm::startMarksEnabled()) {
        // Marked where the frame is presented (a render thread, for some renderers).
        auto marked = std::make_shared<std::atomic_bool>(false);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [marked] {
                if (!marked->exchange(true))
                    qm::startMark("first-frame");
            },
            Qt::DirectConnection);
    }
    if (window)
        rememberPlacement(window, preferences);
    if (window && onWindowShown)
        onWindowShown(window);

    const int status = app.exec();
    preferences.flush();
    // Every change in papers_database.db itself: a copy of that one file is a backup.
    qm::CoreDataStack::instance()->close();
    return status;
}

} // namespace host
