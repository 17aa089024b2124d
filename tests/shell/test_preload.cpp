// The window's QML loaded ahead: preload() starts loading the main window and the first
// screen on the engine's loader thread and returns at once; main() then loads the
// window from what was loaded, the same window as without it, with no warning.
#include "fakes.h"
#include "shell/navigator.h"
#include "shell/quillmere_app.h"

#include <QQmlApplicationEngine>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTest>

namespace {
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;
void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings.append(message);
    g_previous(type, context, message);
}
} // namespace

class TestPreload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { g_previous = qInstallMessageHandler(capture); }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }

    void theWindowLoadsFromWhatWasPreloaded()
    {
        qmtest::FakeServices services;
        QQmlApplicationEngine engine;
        qm::preload(engine);
        const QList<QQmlComponent *> loading = engine.findChildren<QQmlComponent *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(loading.size(), 2);
        QList<QPointer<QQmlComponent>> held;
        QStringList urls;
        for (QQmlComponent *component : loading) {
            held.append(component);
            urls.append(component->url().fileName());
            // Loaded on the loader thread, without errors.
            QTRY_VERIFY2(component->isReady(), qPrintable(component->errorString()));
        }
        urls.sort();
        QCOMPARE(urls, (QStringList{QStringLiteral("Main.qml"), QStringLiteral("MenuView.qml")}));

        qm::main(engine);
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QTRY_COMPARE(qm::Navigator::instance()->currentRoute(), qm::QuillmereApp::initialRoute());
        // What was held for the preload is let go once the window is there.
        for (const QPointer<QQmlComponent> &component : held)
            QVERIFY(component.isNull());
        // The style was set once, before the controls were loaded.
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
        delete window;
    }
};

QTEST_MAIN(TestPreload)
#include "test_preload.moc"
