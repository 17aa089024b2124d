// Guards of the Qt Quick Test programs: outside addresses that can only reach a closed
// port on this machine, and a failure for every QML warning or error a test did not
// announce with ignoreWarning().
#pragma once

#include <QString>
#include <QtGlobal>

class QQmlEngine;

namespace qmtest {

// The closed loopback address every outside address of a test points at.
QString closedLoopbackUrl();

// Sets each outside address of the program (the QUILLMERE_*_URL variables, which
// win over stored preferences) to closedLoopbackUrl().
void pointOutsideAddressesAtLoopback();

class QmlWarningGuard {
public:
    // Starts keeping the guard's message handler in front of Qt Test's, which is
    // installed only once the first test case starts logging.
    static void install();
    // Also catches warnings of this engine that arrive before any other event.
    static void watch(QQmlEngine *engine);
    // Whether a message comes from QML: the qml/js categories, the qt.qml ones, or a
    // text that names a .qml or .js location.
    static bool isQmlMessage(QtMsgType type, const char *category, const QString &message);
};

} // namespace qmtest
