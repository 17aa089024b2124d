// The desktop's native services that can be checked without a desktop: which
// addresses the URL opener agrees to hand to the browser.
#include "host_services.h"

#include <QtTest>

// Each row builds a QUrl from a string and checks whether DesktopUrlOpener::canOpen agrees to open
// it.
class TestHostServices : public QObject {
    Q_OBJECT
private slots:
    void canOpen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("openable");
        // Openable addresses are http or https with a host.
        QTest::newRow("https") << "https://www.nber.org/papers/w31234" << true;
        QTest::newRow("http") << "http://example.org/a" << true;
        // The scheme's letter case does not matter.
        QTest::newRow("upper-case scheme") << "HTTPS://example.org/a" << true;
        // An https address with an empty host is refused.
        QTest::newRow("no host") << "https:///nohost" << false;
        // With no scheme, QUrl parses the string as a relative path, and canOpen refuses it.
        QTest::newRow("no scheme") << "www.example.org/a" << false;
        QTest::newRow("scheme-relative") << "//example.org/a" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // Schemes other than http and https are refused, even when the rest of the address is well
        // formed.
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("mailto") << "mailto:someone@example.org" << false;
        QTest::newRow("custom scheme") << "x-handler://example.org/run" << false;
        QTest::newRow("empty") << "" << false;
    }
    void canOpen()
    {
        QFETCH(QString, address);
        QFETCH(bool, openable);
        host::DesktopUrlOpener opener;
        // The address goes through QUrl's default tolerant parsing before canOpen sees it.
        QCOMPARE(opener.canOpen(QUrl(address)), openable);
    }
};

QTEST_GUILESS_MAIN(TestHostServices)
#include "test_host_services.moc"
