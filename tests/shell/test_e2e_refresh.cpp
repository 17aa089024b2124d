// From refresh to triage, end to end: the program (test host), offscreen, in
// fresh XDG folders, against a local paper service. A step script turns two feeds
// on on the database screen, goes back, refreshes from the menu, follows how far the
// refresh is while the JOURNAL header grows, and reads the end message.
#include "test_host_run.h"
#include "test_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

class TestE2eRefresh : public QObject {
    Q_OBJECT

    static QByteArray papersFor(const QString &journal)
    {
        QJsonArray papers;
        // AE Latest gets two papers and every other feed one, so the two followed feeds give 3 in
        // all.
        const int count = journal == QLatin1String("AE Latest") ? 2 : 1;
        for (int i = 0; i < count; ++i)
            papers.append(QJsonObject{{"journal", journal},
                                      {"title", QStringLiteral("%1 paper %2").arg(journal).arg(i)},
                                      {"author", "A. Author"},
                                      {"date", "15 Mar 2024"},
                                      {"abstract", "An abstract."},
                                      {"link", "https://example.org/p"},
                                      {"tier", "T5"}});
        return QJsonDocument(QJsonObject{{"papers", papers}}).toJson(QJsonDocument::Compact);
    }

private slots:
    void refreshFromTheMenuCountsTheNewPapers()
    {
        qmtest::TestHttpServer service;
        QStringList asked;
        // Records the order in which feeds are asked for; the handler runs in this process while
        // the host runs.
        service.onRequest([&](const qmtest::Request &request) {
            // Request targets are relative, so a dummy scheme and host make them a parseable URL
            // for QUrlQuery.
            const QUrlQuery query(QUrl::fromEncoded("http://x" + request.target));
            const QString journal = query.queryItemValue("journal", QUrl::FullyDecoded);
            asked << journal;
            return qmtest::Reply::json(papersFor(journal));
        });

        QTemporaryDir home;
        const QString script = home.filePath("steps.txt");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"steps(# start on the menu with an empty store
waitFor Automation.find("journalHeader") !== null
eval Automation.find("journalHeader").text
# let the first transition end: a busy stack view takes no clicks
wait 800
click menuEntry_Database
waitFor Automation.find("databaseState") !== null && !Automation.find("databaseState").isLoading
wait 600
click journalRow_AE Latest
click journalRow_AEJ: Applied Economics Forthcoming
waitFor Automation.find("databaseState").openJournalCount === 2
eval Automation.find("selectedText").text
eval Automation.back()
waitFor Automation.find("databaseState") === null
wait 800
click refreshButton
waitFor Automation.find("menuState").isFetching
# the first feed is in, the pause after it runs: the count has grown already
waitFor:30000 Automation.find("refreshProgress").text === "Refreshing 1 of 2 journals" && Automation.find("journalHeader").text !== "JOURNAL (0)"
eval "during: " + Automation.find("refreshProgress").text + " | " + Automation.find("journalHeader").text + " | " + Automation.find("menuState").isFetching
waitFor:30000 Automation.find("refreshProgress").text === "Refreshing 2 of 2 journals"
eval "then: " + Automation.find("refreshProgress").text + " | " + Automation.find("refreshProgress").visible
waitFor:60000 !Automation.find("menuState").isFetching
waitFor Automation.find("journalHeader").text !== "JOURNAL (0)"
eval Automation.find("journalHeader").text
eval Automation.find("snackbar").text
quit 0
)steps");
        file.close();

        // The paper service lives in this process and answers while the host runs.
        const qmtest::HostRun run =
            qmtest::runTestHost(home.path(), script, {{"QUILLMERE_PAPER_SERVICE_URL", service.baseUrl()}});
        const QString &out = run.output;
        QVERIFY2(run.started && run.finished, qPrintable(out));
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(out));
        // The store starts empty, so the header first reads JOURNAL (0).
        QVERIFY2(out.contains(R"(TestScript: Automation.find("journalHeader").text = JOURNAL (0))"), qPrintable(out));
        QVERIFY2(out.contains(R"(TestScript: Automation.find("selectedText").text = # of Selected Journals: 2)"),
                 qPrintable(out));
        // The 3 is AE Latest's two papers plus one from the other feed.
        QVERIFY2(out.contains(R"(TestScript: Automation.find("journalHeader").text = JOURNAL (3))"), qPrintable(out));
        QVERIFY2(out.contains(R"(TestScript: Automation.find("snackbar").text = Done. 3 new papers)"), qPrintable(out));
        // While the run was at its first feed, its papers were counted already.
        const QRegularExpression during(QStringLiteral(
            R"(= during: Refreshing 1 of 2 journals \| JOURNAL \(([12])\) \| true)"));
        const QRegularExpressionMatch duringMatch = during.match(out);
        QVERIFY2(duringMatch.hasMatch(), qPrintable(out));
        // AE Latest brings two papers, the other feed one.
        const int firstFeedPapers = asked.value(0) == QLatin1String("AE Latest") ? 2 : 1;
        QCOMPARE(duringMatch.captured(1).toInt(), firstFeedPapers);
        QVERIFY2(out.contains(R"(= then: Refreshing 2 of 2 journals | true)"), qPrintable(out));
        // Sorted before comparison because the fetch order is not fixed, while both feeds must be
        // asked for exactly once.
        QStringList sortedAsked = asked;
        sortedAsked.sort();
        QCOMPARE(sortedAsked, (QStringList{"AE Latest", "AEJ: Applied Economics Forthcoming"}));
    }
};

QTEST_GUILESS_MAIN(TestE2eRefresh)
#include "test_e2e_refresh.moc"
