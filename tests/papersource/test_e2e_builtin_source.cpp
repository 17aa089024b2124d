// Papers on a fresh machine, end to end: the program (test host) with no paper
// service address set answers the refresh from its built-in source, here pointed at
// a loopback stand-in of Crossref. A step script follows two feeds on the database
// screen, goes back and presses F5; the papers land in the real database file.
#include "crossref_stand_in.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

class TestE2eBuiltinSource : public QObject {
    Q_OBJECT

private slots:
    void refreshWithoutAPaperService()
    {
        qmtest::CrossrefStandIn crossref;
        QList<qmtest::Work> ae;
        ae << qmtest::Work{"10.1080/00036846.2024.1", "Trade &amp; <i>Growth</i> in H<sub>2</sub>",
                           {{"Zoë", "Ødegård"}, {"", "World Bank Team"}}, {2024, 3, 15}};
        ae << qmtest::Work{"10.1080/00036846.2024.2", "Issue Information", {}, {2024, 3, 15}};
        ae << qmtest::Work{"10.1080/00036846.2024.3", "Only a Year", {{"A", "B"}}, {}, {}, {2023}};
        crossref.setWorks("0003-6846", ae);
        QList<qmtest::Work> jf;
        jf << qmtest::Work{"10.1111/jofi.1", "Asset <jats:italic>Prices</jats:italic>", {{"Ann", "Lee"}}, {2024, 5},
                           {}, {}, "<jats:p>We find &lt;5%.</jats:p>"};
        crossref.setWorks("0022-1082", jf);

        QTemporaryDir home;
        const QString script = home.filePath("steps.txt");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"steps(waitFor Automation.find("journalHeader") !== null
eval Automation.find("menuHint").visible
wait 800
click menuEntry_Database
waitFor Automation.find("databaseState") !== null && !Automation.find("databaseState").isLoading
wait 600
click journalRow_AE Latest
click journalRow_JF Early View
waitFor Automation.find("databaseState").openJournalCount === 2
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

        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("QUILLMERE_TEST_SCRIPT", script);
        env.remove("QUILLMERE_PAPER_SERVICE_URL");
        env.insert("QUILLMERE_CROSSREF_URL", crossref.baseUrl());
        env.insert("QUILLMERE_CROSSREF_CONTACT", "reader@example.org");
        for (const char *var : {"QUILLMERE_NBER_URL", "QUILLMERE_ECONPAPERS_URL", "QUILLMERE_REFERRER_URL",
                                "QUILLMERE_MAKER_URL"})
            env.insert(var, "http://127.0.0.1:9");
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(qEnvironmentVariable("QUILLMERE_TEST_HOST"), {});
        QVERIFY2(proc.waitForStarted(), qPrintable(proc.errorString()));
        // The stand-in lives in this process: keep its event loop running.
        QSignalSpy finished(&proc, &QProcess::finished);
        QVERIFY(finished.wait(120000));
        const QString out = QString::fromUtf8(proc.readAll());
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QVERIFY2(proc.exitCode() == 0, qPrintable(out));
        QVERIFY2(out.contains(R"(TestScript: Automation.find("menuHint").visible = true)"), qPrintable(out));
        QVERIFY2(out.contains(R"(TestScript: Automation.find("snackbar").text = Done)"), qPrintable(out));
        QVERIFY2(out.contains("All fetch operations completed for whiteJournals."), qPrintable(out));
        QCOMPARE(crossref.worksRequests("0003-6846"), 1);
        QCOMPARE(crossref.worksRequests("0022-1082"), 1);
        QVERIFY(crossref.requests().first().headers.value("user-agent").contains("mailto:reader@example.org"));

        SQLite::Database db(home.filePath("data/quillmere/papers_database.db").toStdString());
        SQLite::Statement rows(db, "SELECT journal, tier, title, author, date, fdate, link, abstract FROM papers "
                                   "ORDER BY title");
        QStringList seen;
        while (rows.executeStep()) {
            QStringList row;
            for (int i = 0; i < 8; ++i)
                row << QString::fromStdString(rows.getColumn(i).getString());
            seen << row.join(" | ");
        }
        QCOMPARE(seen, (QStringList{
                           "JF Early View | F3 | Asset Prices | Ann Lee | May 2024 | 2024-05-01T00:00:00.000 | "
                           "https://doi.org/10.1111/jofi.1 | We find <5%.",
                           "AE Latest | SS | Only a Year | A B | 2023 | 2023-01-01T00:00:00.000 | "
                           "https://doi.org/10.1080/00036846.2024.3 | ",
                           "AE Latest | SS | Trade & Growth in H2 | Zoë Ødegård, World Bank Team | 15 Mar 2024 | "
                           "2024-03-15T00:00:00.000 | https://doi.org/10.1080/00036846.2024.1 | ",
                       }));
        // The answers were kept in the cache folder for the next refresh.
        QVERIFY(QFileInfo::exists(home.filePath("cache/quillmere/paper-source.db")));
    }
};

QTEST_GUILESS_MAIN(TestE2eBuiltinSource)
#include "test_e2e_builtin_source.moc"
