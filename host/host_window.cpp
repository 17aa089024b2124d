#include "host_window.h"
#include "host_services.h"
#include "shell/quillmere_app.h"
#include "store/core_data_stack.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <csignal>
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
    quitOnSignals(app);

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
    // Every change in papers_database.db itself: a copy of that one file is a backup.
    qm::CoreDataStack::instance()->close();
    return status;
}

} // namespace host
