// The home menu's words for a refresh: how far it is, and its end message for each
// outcome, from what the run reported.
#include "refresh/refresh_run.h"
#include "screens/menu/menu_view.h"

#include <QtTest>

using qm::FetchStatus;
using qm::MenuViewState;
using qm::RefreshRun;

// Registers FetchStatus as a metatype so it can be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(qm::FetchStatus)

class TestMenuMessages : public QObject {
    Q_OBJECT

private slots:
    // The singular form appears only for 1, and 0 gets its own "No new papers" text.
    void newPapers_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "No new papers";
        QTest::newRow("one") << qint64(1) << "1 new paper";
        QTest::newRow("two") << qint64(2) << "2 new papers";
        QTest::newRow("many") << qint64(214) << "214 new papers";
    }
    void newPapers()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(MenuViewState::newPapersText(count), text);
    }

    void endMessage_data()
    {
        QTest::addColumn<FetchStatus>("status");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("failedAt");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("message");
        // For SUCCESS rows the message is "Done. " followed by the same count text that
        // newPapersText produces.
        QTest::newRow("done, nothing new") << FetchStatus::SUCCESS << qint64(0) << "" << "" << "Done. No new papers";
        QTest::newRow("done, one") << FetchStatus::SUCCESS << qint64(1) << "" << "" << "Done. 1 new paper";
        QTest::newRow("done, many") << FetchStatus::SUCCESS << qint64(214) << "" << "" << "Done. 214 new papers";
        // SKIPPED_TOO_SOON gives a fixed sentence, independent of the counts.
        QTest::newRow("too soon") << FetchStatus::SKIPPED_TOO_SOON << qint64(0) << "" << ""
                                  << "Refresh interval is too short, please try again later.";
        QTest::newRow("failed at the first feed")
            << FetchStatus::FAILED << qint64(0) << "AER Forthcoming" << "Status code: 500"
            << "Failed to fetch new data. Stopped at AER Forthcoming: Status code: 500";
        // With papers stored before the failure, their count is appended in parentheses after the
        // reason.
        QTest::newRow("failed after new papers")
            << FetchStatus::FAILED << qint64(12) << "JA&E in Press" << "Connection refused"
            << "Failed to fetch new data. Stopped at JA&E in Press: Connection refused (12 new papers before it)";
        // FAILED with no failing feed recorded gives only the bare first sentence.
        QTest::newRow("failed without a feed") << FetchStatus::FAILED << qint64(0) << "" << ""
                                               << "Failed to fetch new data.";
    }
    void endMessage()
    {
        QFETCH(FetchStatus, status);
        QFETCH(qint64, stored);
        QFETCH(QString, failedAt);
        QFETCH(QString, reason);
        QFETCH(QString, message);
        RefreshRun run;
        run.begin(3);
        run.addStored(stored, 0);
        // fail is called only when a feed name is given, which is how the "failed without a feed"
        // row gets a run with no failure recorded.
        if (!failedAt.isEmpty())
            run.fail(failedAt, reason);
        QCOMPARE(MenuViewState::endMessage(status, run), message);
    }
};

QTEST_GUILESS_MAIN(TestMenuMessages)
#include "test_menu_messages.moc"
