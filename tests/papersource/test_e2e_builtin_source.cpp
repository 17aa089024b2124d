// Papers on a fresh machine, end to end: the program (test host) with no paper
// service address set answers the refresh from its built-in source, here pointed at
// a loopback stand-in of Crossref. A step script follows two feeds on the database
// screen, goes back and presses F5; the papers land in the real database file.
#include "crossref_stand_in.h"
#include "test_host_run.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

// Runs the whole program as a child process against a local Crossref-like server, then checks both
// its console output and the database file it leaves in a temporary home.
class TestE2eBuiltinSource : public QObject {
    Q_OBJECT

private slots:
    // Two ISSNs get works. The program runs with the paper-service variable removed, so the
    // refresh goes through the built-in source. The test checks the script's log lines, one works
    // request per ISSN, the contact in the User-Agent, the stored rows and the cache file.
    void refreshWithoutAPaperService()
    {
        qmtest::CrossrefStandIn crossref;
        QList<qmtest::Work> ae;
        // The expected row shows the entity, the inline tags and the subscript all reduced to
        // "Trade & Growth in H2". An author with only a family name comes out as that name alone,
        // joined to the others with ", ".
        ae << qmtest::Work{"10.1080/00036846.2024.1", "Trade &amp; <i>Growth</i> in H<sub>2</sub>",
                           {{"Zoë", "Ødegård"}, {"", "World Bank Team"}}, {2024, 3, 15}};
        // "Issue Information" never appears in the expected rows, so a work with that title is
        // left out; that is why the header ends at three papers.
        ae << qmtest::Work{"10.1080/00036846.2024.2", "Issue Information", {}, {2024, 3, 15}};
        // A work dated by its year alone is expected as date "2023" with sort date
        // 2023-01-01T00:00:00.000.
        ae << qmtest::Work{"10.1080/00036846.2024.3", "Only a Year", {{"A", "B"}}, {}, {}, {2023}};
        // The expected rows name the feed "AE Latest" with tier SS, so that feed is served from
        // this ISSN.
        crossref.setWorks("0003-6846", ae);
        QList<qmtest::Work> aej;
        // The expected row shows the JATS tags removed from title and abstract, &lt; turned into
        // <, and a year-and-month date {2024, 5} stored as "May 2024" with sort date 2024-05-01.
        aej << qmtest::Work{"10.1111/aej.1", "Asset <jats:italic>Prices</jats:italic>", {{"Ann", "Lee"}}, {2024, 5},
                           {}, {}, "<jats:p>We find &lt;5%.</jats:p>"};
        crossref.setWorks("1945-7782", aej);

        // The temporary directory is the program's home; the database and cache paths checked at
        // the end lie under it.
        QTemporaryDir home;
        const QString script = home.filePath("steps.txt");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each script line is one command. The script reads the empty-state hint, turns both
        // journals on by their row labels, goes back, presses F5, then waits up to 60000 ms for
        // the fetch to end before reading the header.
        file.write(R"steps(waitFor Automation.find("journalHeader") !== null
waitFor Automation.find("menuHint").visible
eval Automation.find("menuHint").text
wait 800
click menuEntry_Database
waitFor Automation.find("databaseState") !== null && !Automation.find("databaseState").isLoading
wait 600
click journalRow_AE Latest
click journalRow_AEJ: Applied Economics Forthcoming
waitFor Automation.find("databaseState").openJournalCount === 2
# the selection is written in the background: let it land before going back
wait 1500
eval Automation.back()
waitFor Automation.find("databaseState") === null
wait 800
waitFor !Automation.find("menuHint").visible
key F5
waitFor Automation.find("menuState").isFetching
waitFor:60000 !Automation.find("menuState").isFetching
eval Automation.find("snackbar").text
waitFor Automation.find("journalHeader").text === "JOURNAL (3)"
eval Automation.find("journalHeader").text
quit 0
)steps");
        file.close();

        // No paper service address: the built-in source asks the stand-in, which lives
        // in this process and answers while the host runs.
        const qmtest::HostRun run = qmtest::runTestHost(
            home.path(), script,
            {{"QUILLMERE_CROSSREF_URL", crossref.baseUrl()}, {"QUILLMERE_CROSSREF_CONTACT", "reader@example.org"}},
            {"QUILLMERE_PAPER_SERVICE_URL"});
        const QString &out = run.output;
        QVERIFY2(run.started && run.finished, qPrintable(out));
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(out));
        // The hint text shows the menu was read while no journal was yet turned on.
        QVERIFY2(out.contains(R"(TestScript: Automation.find("menuHint").text = To get papers, turn journals on in Database, then refresh (F5).)"), qPrintable(out));
        QVERIFY2(out.contains(R"(TestScript: Automation.find("snackbar").text = Done)"), qPrintable(out));
        QVERIFY2(out.contains("All fetch operations completed for whiteJournals."), qPrintable(out));
        // One request per ISSN: a single page was enough for each feed.
        QCOMPARE(crossref.worksRequests("0003-6846"), 1);
        QCOMPARE(crossref.worksRequests("1945-7782"), 1);
        QVERIFY(crossref.requests().first().headers.value("user-agent").contains("mailto:reader@example.org"));

        // Reading the file directly checks what the program stored, not what its screen showed.
        SQLite::Database db(home.filePath("data/quillmere/papers_database.db").toStdString());
        // ORDER BY title fixes the comparison order whatever the insert order: "Asset…" before
        // "Only…" before "Trade…".
        SQLite::Statement rows(db, "SELECT journal, tier, title, author, date, fdate, link, abstract FROM papers "
                                   "ORDER BY title");
        QStringList seen;
        while (rows.executeStep()) {
            QStringList row;
            // Eight columns, matching the SELECT list, joined with " | " so each row compares as
            // one string.
            for (int i = 0; i < 8; ++i)
                row << QString::fromStdString(rows.getColumn(i).getString());
            seen << row.join(" | ");
        }
        QCOMPARE(seen, (QStringList{
                           "AEJ: Applied Economics Forthcoming | AEA | Asset Prices | Ann Lee | May 2024 | 2024-05-01T00:00:00.000 | "
                           "https://doi.org/10.1111/aej.1 | We find <5%.",
                           "AE Latest | SS | Only a Year | A B | 2023 | 2023-01-01T00:00:00.000 | "
                           "https://doi.org/10.1080/00036846.2024.3 | ",
                           "AE Latest | SS | Trade & Growth in H2 | Zoë Ødegård, World Bank Team | 15 Mar 2024 | "
                           "2024-03-15T00:00:00.000 | https://doi.org/10.1080/00036846.2024.1 | ",
                       }));
        // The answers were kept in the cache folder for the next refresh.
        QVERIFY(QFileInfo::exists(home.filePath("cache/quillmere/paper-source.db")));
    }
};

// A GUI-less main still runs an event loop, which the local server in this process needs while the
// child runs.
QTEST_GUILESS_MAIN(TestE2eBuiltinSource)
#include "test_e2e_builtin_source.moc"
