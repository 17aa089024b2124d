// quillmere: opens the main window with the application view and registers the
// native services. The program ends when its window is closed.
// With --export it writes papers as a reference file instead, without a window; with
// --search it prints the results of a search; --help and --version print and end.
// None of these needs a display.
#include "command_line.h"
#include "export/paper_export.h"
#include "export/search_command.h"
#include "host_services.h"
#include "host_window.h"
#include "single_instance.h"
#include "base/start_marks.h"
#include "shell/first_frame.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QIcon>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    qm::startMark("main");
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const host::Invocation invocation = host::readInvocation(arguments);
    QString out;
    QString err;
    const int printed = host::runWithoutWindow(invocation, &out, &err);
    if (printed >= 0) {
        std::fputs(out.toLocal8Bit().constData(), stdout);
        std::fputs(err.toLocal8Bit().constData(), stderr);
        return printed;
    }
    if (invocation.action == host::Invocation::Action::Export) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("quillmere"));
        host::StandardLocations locations;
        qm::services().database = &locations;
        return qm::runExportCommand(QCoreApplication::arguments());
    }
    if (invocation.action == host::Invocation::Action::Search) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("quillmere"));
        host::StandardLocations locations;
        qm::services().database = &locations;
        return qm::runSearchCommand(QCoreApplication::arguments());
    }
    QGuiApplication app(argc, argv);
    qm::startMark("application");
    QGuiApplication::setApplicationName(QStringLiteral("quillmere"));
    // The desktop matches the window to its launcher entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(QM_APP_ID));
    // The window's QML loads on the engine's thread from here on, while this thread
    // claims the profile and reads the preferences.
    std::unique_ptr<QQmlApplicationEngine> engine = host::startEngine();
    qm::startMark("preload");
    // One window per profile: a second start raises the first one's window.
    host::SingleInstance instance(QFileInfo(host::preferencesFile()).absolutePath());
    const host::SingleInstance::Claim claim = instance.claim();
    qm::startMark("instance");
    switch (claim) {
    case host::SingleInstance::Claim::Primary:
        break;
    case host::SingleInstance::Claim::HandedOver:
        return 0;
    case host::SingleInstance::Claim::NoAnswer:
        std::fputs("quillmere: another Quillmere holds this profile but does not answer\n", stderr);
        return 1;
    }
    return host::run(app, std::move(engine), [&instance](QQuickWindow *window) {
        // The window's icon once its first picture is on screen: reading the image
        // loads every image format plugin (the reader asks each of them first).
        qm::afterFirstFrame(window, [] {
            QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/quillmere/icon.png")));
            qm::startMark("window-icon");
        });
        QObject::connect(&instance, &host::SingleInstance::activationRequested, window, [window] {
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
            window->show();
            window->raise();
            window->requestActivate();
        });
    });
}
