// quillmere: opens the main window with the application view and registers the
// native services. The program ends when its window is closed.
// With --export it writes papers as a reference file instead, without a window.
#include "export/paper_export.h"
#include "host_services.h"
#include "host_window.h"

#include <QGuiApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (qm::isExportCommand(arguments)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("quillmere"));
        host::StandardLocations locations;
        qm::services().database = &locations;
        return qm::runExportCommand(QCoreApplication::arguments());
    }
    QGuiApplication app(argc, argv);
    // The desktop matches the window to its launcher entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(QM_APP_ID));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/quillmere/icon.png")));
    return host::run(app);
}
