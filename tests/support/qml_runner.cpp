// Runs the Qt Quick Test cases of one folder against the real screens, with fake
// native services, a real database file in a temporary folder and shortened waits.
// Every outside address points at a closed port on 127.0.0.1, and a QML warning or
// error that a test does not expect (ignoreWarning) fails that test.
#include "base/config.h"
#include "fakes.h"
#include "qml_test_bridge.h"
#include "qml_warning_guard.h"

#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        qmtest::pointOutsideAddressesAtLoopback();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QQuickStyle::setStyle(QStringLiteral("Material"));
        qm::config::setWaitScaleForTesting(0.01);
        m_services = std::make_unique<qmtest::FakeServices>();
        m_bridge = std::make_unique<qmtest::QmlTestBridge>(m_services.get());
        qmtest::QmlWarningGuard::install();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("TestBridge"), m_bridge.get());
        qmtest::QmlWarningGuard::watch(engine);
    }
    void cleanupTestCase()
    {
        m_bridge.reset();
        m_services.reset();
    }

private:
    std::unique_ptr<qmtest::FakeServices> m_services;
    std::unique_ptr<qmtest::QmlTestBridge> m_bridge;
};

QUICK_TEST_MAIN_WITH_SETUP(quillmere_screens, Setup)

#include "qml_runner.moc"
