// quillmere: opens the main window with the application view and registers the
// native services. The program ends when its window is closed.
#include "host_services.h"
#include "main.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcWindow, "quillmere.window", QtWarningMsg)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("quillmere"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    QGuiApplication::setQuitOnLastWindowClosed(true);

    host::StandardLocations locations;
    qm::JsonPreferenceStore preferences(host::preferencesFile());
    host::DesktopUrlOpener opener;
    host::SystemClipboard clipboard;
    host::registerServices(locations, preferences, opener, clipboard);

    QQmlApplicationEngine engine;
    qm::main(engine);
    if (engine.rootObjects().isEmpty())
        return 1;

    if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first()))
        qCDebug(lcWindow).noquote() << "Window shown:" << window->title() << window->width() << "x" << window->height();

    // For automated runs: close the window after the given time, as a user would.
    if (const int closeAfter = qEnvironmentVariableIntValue("QUILLMERE_CLOSE_WINDOW_AFTER_MS"); closeAfter > 0) {
        if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first()))
            QTimer::singleShot(closeAfter, window, &QQuickWindow::close);
    }

    const int status = QGuiApplication::exec();
    preferences.flush();
    return status;
}
