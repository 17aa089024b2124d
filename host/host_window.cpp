#include "host_window.h"
#include "host_services.h"
#include "shell/quillmere_app.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcWindow, "quillmere.window", QtWarningMsg)

namespace host {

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
