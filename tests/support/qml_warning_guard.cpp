#include "qml_warning_guard.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>

namespace qmtest {

QString closedLoopbackUrl()
{
    // Port 1 (tcpmux) has no listener on a normal machine, and TestHttpServer never
    // binds it, so requests are refused at once and never leave this machine.
    return QStringLiteral("http://127.0.0.1:1");
}

void pointOutsideAddressesAtLoopback()
{
    for (const char *var : {"QUILLMERE_PAPER_SERVICE_URL", "QUILLMERE_NBER_URL", "QUILLMERE_ECONPAPERS_URL",
                            "QUILLMERE_REFERRER_URL", "QUILLMERE_MAKER_URL"})
        qputenv(var, closedLoopbackUrl().toUtf8());
}

namespace {

std::atomic<QtMessageHandler> g_next{nullptr};

void guardHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool mainThread = QCoreApplication::instance() &&
                            QThread::currentThread() == QCoreApplication::instance()->thread();
    bool failAfter = false;
    if (mainThread && QTest::currentTestFunction() &&
        QmlWarningGuard::isQmlMessage(type, context.category, message)) {
        if (type == QtWarningMsg) {
            // Qt Test checks its ignore list before this pattern: an announced warning
            // passes, any other fails the test function that is running.
            QTest::failOnWarning(message.toUtf8().constData());
        } else if (type == QtCriticalMsg || type == QtFatalMsg) {
            failAfter = true;
        }
    }
    if (QtMessageHandler next = g_next.load())
        next(type, context, message);
    if (failAfter)
        QTest::qFail(("QML error: " + message).toUtf8().constData(), context.file, context.line);
}

// Puts the guard in front of the handler installed now (Qt Test's while a test runs).
void keepInFront()
{
    if (!QTest::currentTestFunction())
        return; // Qt Test is not logging yet (or any more): leave its handler alone
    const QtMessageHandler current = qInstallMessageHandler(guardHandler);
    if (current != guardHandler)
        g_next.store(current);
}

class Keeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *) override
    {
        keepInFront();
        return false;
    }
};

} // namespace

void QmlWarningGuard::install()
{
    static Keeper *keeper = nullptr;
    if (keeper || !QCoreApplication::instance())
        return;
    keeper = new Keeper(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(keeper);
}

void QmlWarningGuard::watch(QQmlEngine *engine)
{
    // Emitted before the engine prints the warning, so the guard sees the print.
    QObject::connect(engine, &QQmlEngine::warnings, engine, [] { keepInFront(); });
}

bool QmlWarningGuard::isQmlMessage(QtMsgType type, const char *category, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return false;
    if (category && (std::strcmp(category, "qml") == 0 || std::strcmp(category, "js") == 0 ||
                     std::strncmp(category, "qt.qml", 6) == 0))
        return true;
    static const QRegularExpression location(QStringLiteral(R"(\.(qml|js):\d+)"));
    return location.match(message).hasMatch();
}

} // namespace qmtest
