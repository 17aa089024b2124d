// quillmere: opens the main window with the application view and registers the
// native services. The program ends when its window is closed.
// With --export it writes papers as a reference file instead, without a window; with
// --search it prints the results of a search.
#include "export/paper_export.h"
#include "export/search_command.h"
#include "host_services.h"
#include "host_window.h"

#include <QGuiApplication>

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
    if (qm::isSearchCommand(arguments)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("quillmere"));
        host::StandardLocations locations;
        qm::services().database = &locations;
        return qm::runSearchCommand(QCoreApplication::arguments());
    }
    QGuiApplication app(argc, argv);
    return host::run(app);
}
