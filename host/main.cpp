// quillmere: opens the main window with the application view and registers the
// native services. The program ends when its window is closed.
#include "host_window.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    return host::run(app);
}
