// The states of the two NBER screens against local pages over 127.0.0.1: the draws,
// the console line of a failed lookup, closing during the first load, and the run
// of the sequential screen around the stored position.
#include "prefs/app_state.h"
#include "base/config.h"
#include "shell/notifier.h"
#include "nber/content_view.h"
#include "fakes.h"
#include "nber/nber_view.h"
#include "test_http_server.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <limits>

using qmtest::Reply;

namespace {
// Collects every Qt log message text while a test runs; init clears it and installs the handler,
// and cleanup removes the handler, so each test sees only its own console lines.
QStringList g_lines;
// Type and context are dropped, so tests can match console lines only by their text, never by
// severity.
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_lines.append(message);
}

// Reads a page from QM_TEST_DATA/nber/; a missing file stops the whole run through qFatal rather
// than failing one test.
QByteArray fixture(const char *name)
{
    QFile file(qEnvironmentVariable("QM_TEST_DATA") + QStringLiteral("/nber/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// Request targets in the order the server recorded them, so comparisons also check the order and
// the repeats of the screens' lookups.
QList<QByteArray> targets(const qmtest::TestHttpServer &server)
{
    QList<QByteArray> out;
    for (const auto &r : server.requests())
        out.append(r.target);
    return out;
}
} // namespace

// Every test gets fresh fake services and two fresh local servers, one standing in for each site
// the screens read.
class TestNberScreens : public QObject {
    Q_OBJECT
    std::unique_ptr<qmtest::FakeServices> services;
    std::unique_ptr<qmtest::TestHttpServer> nber;
    std::unique_ptr<qmtest::TestHttpServer> econ;

private slots:
    // Set once, before any init, so the 0.01 wait scale holds for every test in the run.
    void initTestCase() { qm::config::setWaitScaleForTesting(0.01); }

    // Rebuilt before each test: the environment variables send both screens to the new servers,
    // and the bounds go back to 1..33012 so a test that narrows or widens them cannot leak into
    // the next.
    void init()
    {
        services = std::make_unique<qmtest::FakeServices>();
        nber = std::make_unique<qmtest::TestHttpServer>();
        econ = std::make_unique<qmtest::TestHttpServer>();
        qputenv("QUILLMERE_NBER_URL", nber->baseUrl().toUtf8());
        qputenv("QUILLMERE_ECONPAPERS_URL", econ->baseUrl().toUtf8());
        qm::AppState::instance()->setLowerBound(1);
        qm::AppState::instance()->setUpperBound(33012);
        g_lines.clear();
        qInstallMessageHandler(capture);
    }
    // The handler is removed before the servers go away, so teardown messages do not land in
    // g_lines.
    void cleanup()
    {
        qInstallMessageHandler(nullptr);
        nber.reset();
        econ.reset();
        services.reset();
    }

    // With bounds 1 and 2 every one of the five draws asks for w0001, the number zero-padded to
    // four digits; row 0 still carries w31234 because the id comes from the fixture page, not from
    // the number drawn.
    void randomDrawsOfAOneNumberRange()
    {
        qm::AppState::instance()->setLowerBound(1);
        qm::AppState::instance()->setUpperBound(2);
        nber->onRequest([](const qmtest::Request &) { return Reply::html(fixture("nber_paper.html")); });
        qm::ContentViewState state;
        state.start();
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 10000);
        QCOMPARE(state.papers()->rowCount(), 5);
        QCOMPARE(targets(*nber), QList<QByteArray>(5, "/papers/w0001"));
        QCOMPARE(state.papers()->record(0).value("id"), QStringLiteral("w31234"));
    }

    // drawRange clamps each bound on its own into 1..100000 and never swaps them: min+1..max gives
    // 1..100000, min..-5 gives 1..1, max-1..max gives 99999..100000, and max..min stays reversed
    // as 99999..1.
    void drawRangeStaysWithinPaperNumbers_data()
    {
        QTest::addColumn<qint64>("lower");
        QTest::addColumn<qint64>("upper");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("end");
        const qint64 min = std::numeric_limits<qint64>::min();
        const qint64 max = std::numeric_limits<qint64>::max();
        QTest::newRow("usual") << qint64(1) << qint64(33012) << qint64(1) << qint64(33012);
        QTest::newRow("extreme bounds") << min + 1 << max << qint64(1) << qint64(100000);
        QTest::newRow("both negative") << min << qint64(-5) << qint64(1) << qint64(1);
        QTest::newRow("both above") << max - 1 << max << qint64(99999) << qint64(100000);
        QTest::newRow("reversed") << max << min << qint64(99999) << qint64(1);
    }
    void drawRangeStaysWithinPaperNumbers()
    {
        QFETCH(qint64, lower);
        QFETCH(qint64, upper);
        QFETCH(qint64, first);
        QFETCH(qint64, end);
        const auto [from, to] = qm::ContentViewState::drawRange(lower, upper);
        QCOMPARE(from, first);
        QCOMPARE(to, end);
    }

    // Stored bounds at the ends of the integer range: the screen draws real paper
    // numbers instead of overflowing.
    void extremeBoundsDrawPaperNumbers()
    {
        // Both stored bounds sit at the ends of qint64, the same case as the "extreme bounds" row,
        // but here run through a full load.
        qm::AppState::instance()->setLowerBound(std::numeric_limits<qint64>::min() + 1);
        qm::AppState::instance()->setUpperBound(std::numeric_limits<qint64>::max());
        nber->onRequest([](const qmtest::Request &) { return Reply::html(fixture("nber_paper.html")); });
        qm::ContentViewState state;
        state.start();
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 10000);
        QCOMPARE(state.papers()->rowCount(), 5);
        for (const QByteArray &target : targets(*nber)) {
            QVERIFY2(target.startsWith("/papers/w"), target);
            // mid(9) skips the nine characters of "/papers/w", leaving only the digits of the
            // drawn number.
            const qint64 number = target.mid(9).toLongLong();
            QVERIFY2(number >= 1 && number <= 99999, target);
        }
    }

    // The open-page button reports a failed open like a declined address.
    void openPageReportsAFailedOpen_data()
    {
        // canOpen and opens drive the fake opener; only the row where both are true expects no
        // message, and a declined address and a failed open give the same text.
        QTest::addColumn<bool>("canOpen");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("message");
        QTest::newRow("opened") << true << true << QString();
        QTest::newRow("declined") << false << true << QStringLiteral("Could not open w0042");
        QTest::newRow("open failed") << true << false << QStringLiteral("Could not open w0042");
    }
    void openPageReportsAFailedOpen()
    {
        QFETCH(bool, canOpen);
        QFETCH(bool, opens);
        QFETCH(QString, message);
        services->opener.canOpenAnswer = canOpen;
        services->opener.openAnswer = opens;
        qm::ContentViewState random;
        qm::NberViewState ordered;
        // Both screens run the same case, each with its own spy, so the count checked is only that
        // screen's messages.
        for (auto open : {std::function<void()>([&] { random.openPage("w0042"); }),
                          std::function<void()>([&] { ordered.openPage("w0042"); })}) {
            QSignalSpy messages(qm::Notifier::instance(), &qm::Notifier::messageRequested);
            open();
            // Success gives no message at all; either failure gives exactly one, carrying the
            // paper id.
            QCOMPARE(messages.size(), message.isEmpty() ? 0 : 1);
            if (!message.isEmpty())
                QCOMPARE(messages.first().first().toString(), message);
        }
    }

    void failedLookupsAreLoggedWhenShown()
    {
        // Both sites answer 404: five failure records, five console lines.
        qm::ContentViewState state;
        // No handler is set on either server, so every lookup on both sites fails.
        state.start();
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 10000);
        QCOMPARE(state.papers()->rowCount(), 5);
        QCOMPARE(state.papers()->record(4).value("title"), QStringLiteral("Error loading paper"));
        QCOMPARE(g_lines.filter(QStringLiteral("Error fetching paper info: Failed to load paper")).size(), 5);
        // Five requests to the second site: one per failed paper, after its first site failed.
        QCOMPARE(econ->requests().size(), 5);
    }

    void closingDuringTheFirstLoad()
    {
        // The 404 is held back 300 ms so that close() lands while the first request is still open;
        // upper bound 2 keeps every draw on w0001.
        Reply slow = Reply::html("", 404);
        slow.delayMs = 300;
        nber->on("/papers/w0001", slow);
        qm::AppState::instance()->setUpperBound(2);
        qm::ContentViewState state;
        state.start();
        QTRY_COMPARE(nber->requests().size(), 1);
        state.close();
        // 800 ms outlasts the delayed reply, so a late answer would already have been handled if
        // close() did not stop it.
        QTest::qWait(800);
        QCOMPARE(state.papers()->rowCount(), 0);
        QCOMPARE(nber->requests().size(), 1); // no further pass
        // The late 404 must add no row, start no further pass and log no failure line.
        QVERIFY(g_lines.filter(QStringLiteral("Error fetching paper info")).isEmpty());
    }

    // The run covers seven numbers, three on each side of the position: nothing stored centres on
    // 32889, giving 32886..32892; at 2, numbers -1 and 0 are not asked and keep empty placeholder
    // rows; at 99999, 100000..100002 are not asked; a stored string gives the same run as nothing
    // stored.
    void sequentialRunAroundTheStoredPosition_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QList<QByteArray>>("asked");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("nothing stored")
            << QVariant() << QList<QByteArray>{"/papers/w32886", "/papers/w32887", "/papers/w32888", "/papers/w32889",
                                               "/papers/w32890", "/papers/w32891", "/papers/w32892"}
            << QStringList{"w32886", "w32887", "", "w32889", "w32890", "w32891", "w32892"};
        QTest::newRow("2") << QVariant::fromValue<qint64>(2)
                           << QList<QByteArray>{"/papers/w0001", "/papers/w0002", "/papers/w0003", "/papers/w0004",
                                                "/papers/w0005"}
                           << QStringList{"", "", "w0001", "w0002", "w0003", "w0004", "w0005"};
        QTest::newRow("99999") << QVariant::fromValue<qint64>(99999)
                               << QList<QByteArray>{"/papers/w99996", "/papers/w99997", "/papers/w99998", "/papers/w99999"}
                               << QStringList{"w99996", "w99997", "w99998", "w99999", "", "", ""};
        QTest::newRow("wrong type") << QVariant(QStringLiteral("32889"))
                                    << QList<QByteArray>{"/papers/w32886", "/papers/w32887", "/papers/w32888",
                                                         "/papers/w32889", "/papers/w32890", "/papers/w32891",
                                                         "/papers/w32892"}
                                    << QStringList{"w32886", "w32887", "", "w32889", "w32890", "w32891", "w32892"};
    }
    void sequentialRunAroundTheStoredPosition()
    {
        QFETCH(QVariant, stored);
        QFETCH(QList<QByteArray>, asked);
        QFETCH(QStringList, ids);
        // An invalid QVariant leaves the preference unset, which is the "nothing stored" row.
        if (stored.isValid())
            services->preferences.values.insert(QStringLiteral("currentPaperNumber"), stored);
        nber->onRequest([](const qmtest::Request &r) {
            // 32888 answers 404: its page keeps the placeholder.
            return r.target == "/papers/w32888" ? Reply::html("", 404) : Reply::html(fixture("nber_no_meta.html"));
        });
        qm::NberViewState state;
        state.start();
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 10000);
        QCOMPARE(targets(*nber), asked);
        QStringList got;
        for (int i = 0; i < state.papers()->rowCount(); ++i)
            got.append(state.papers()->record(i).value("id"));
        QCOMPARE(got, ids);
        // A placeholder row reads "Loading"; a loaded page with no meta tags reads "Unknown
        // Author".
        QCOMPARE(state.papers()->record(0).value("authors"), ids[0].isEmpty() ? "Loading" : "Unknown Author");
        // When nothing was stored, the run must not have written currentPaperNumber.
        QVERIFY(!services->preferences.values.contains("currentPaperNumber") || stored.isValid());
    }

    void refusedConnectionGivesTheFailureRecord()
    {
        qputenv("QUILLMERE_NBER_URL", "http://127.0.0.1:1");
        qm::NberViewState state;
        state.start();
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading(), 10000);
        // Record 3 is the middle of the seven rows; a refused connection fills it with the failure
        // record, and unlike the 404 path in the random screen it writes no "Error fetching" line.
        QCOMPARE(state.papers()->record(3).value("title"), QStringLiteral("Failed to load paper"));
        QCOMPARE(state.papers()->record(3).value("id"), QStringLiteral("Error"));
        QVERIFY(g_lines.filter(QStringLiteral("Error fetching")).isEmpty());
    }
};

QTEST_MAIN(TestNberScreens)
#include "test_nber_screens.moc"
