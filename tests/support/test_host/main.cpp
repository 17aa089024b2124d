// quillmere_test_host: the real program (same library, same host code) with two aids for
// end-to-end tests that the shipped program does not have:
//   QUILLMERE_TEST_SCRIPT=FILE            runs the steps of FILE against the window
//   QUILLMERE_CLOSE_WINDOW_AFTER_MS=N     closes the window after N ms, as a user would
#include "host_window.h"
#include "test_automation.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    qm::TestAutomation automation;
    return host::run(app, [&automation](QQuickWindow *window) {
        if (const QString script = qEnvironmentVariable("QUILLMERE_TEST_SCRIPT"); !script.isEmpty())
            automation.attach(window, script);
        if (const int closeAfter = qEnvironmentVariableIntValue("QUILLMERE_CLOSE_WINDOW_AFTER_MS"); closeAfter > 0)
            QTimer::singleShot(closeAfter, window, &QQuickWindow::close);
    });
}
