// The synchronisation with no paper service address: the store's refresh asks the
// built-in source in-process (pointed at a loopback stand-in of Crossref). Upstream
// failures take the path of a failed paper service answer: the same lines with
// status 502, FAILED, no rows of the failing feed.
#include "crossref_stand_in.h"
#include "refresh/paper_refresh.h"
#include "fakes.h"
#include "base/config.h"
#include "store/store_job.h"
#include "store/journal_selection.h"
#include "store_support.h"

#include <QTemporaryDir>
#include <QtTest>

using qm::FetchStatus;
using qmtest::awaitTask;

namespace {
// Only log lines with these prefixes are compared, so the refresh's other log lines do not affect
// the expected lists.
const QStringList kSyncPrefixes = {"Fetching data", "Failed to fetch", "Attempt ", "An error occurred",
                                   "All fetch operations", "No journals selected", "Less than "};
}

class TestBuiltinSync : public QObject {
    Q_OBJECT

    std::unique_ptr<qmtest::FakeServices> m_services;
    std::unique_ptr<qmtest::CrossrefStandIn> m_crossref;
    QTemporaryDir m_cache;

    // Follows exactly the given feed names and waits until the selection is stored, so the refresh
    // that follows sees it.
    void follow(const QStringList &names)
    {
        qm::JournalSelection s;
        for (const auto &n : names)
            s.setFollowed(n, true);
        awaitTask(qm::Journals::setWhiteJournals(s));
    }

private slots:
    // With no paper service address the refresh uses the built-in source. The cache goes to a
    // temporary directory, and the config's waits are scaled to 0.02 of their length.
    void initTestCase()
    {
        qunsetenv("QUILLMERE_PAPER_SERVICE_URL");
        qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
        qm::config::setWaitScaleForTesting(0.02);
    }
    void init()
    {
        m_services = std::make_unique<qmtest::FakeServices>();
        m_crossref = std::make_unique<qmtest::CrossrefStandIn>();
        // A fresh upstream address each time: answers cached for another are not used.
        qputenv("QUILLMERE_CROSSREF_URL", m_crossref->baseUrl().toUtf8());
    }
    void cleanup()
    {
        m_crossref.reset();
        m_services.reset();
        qunsetenv("QUILLMERE_CROSSREF_URL");
    }

    // Econometrica Forthcoming is served from ISSN 0012-9682. The italic markup is gone from the
    // logged title, the date parts 2024, 3, 15 are stored as 2024-03-15T00:00:00.000, and the link
    // is the DOI under doi.org, with tier T5.
    void noAddressMeansTheBuiltInSource()
    {
        QCOMPARE(qm::config::paperServiceUrl(), QString());
        m_crossref->setWorks("0012-9682", {qmtest::Work{"10.3982/ECTA1", "An <i>Equilibrium</i>", {{"Ann", "Lee"}},
                                                        {2024, 3, 15}}});
        follow({"Econometrica Forthcoming"});
        qmtest::LogCapture log;
        QCOMPARE(awaitTask(qm::PaperRefresh::fetchDataFromWhiteJournals()), FetchStatus::SUCCESS);
        QCOMPARE(log.linesStartingWith({"Inserted paper"}),
                 QStringList{"Inserted paper: An Equilibrium from journal: Econometrica Forthcoming"});
        QCOMPARE(qmtest::queryColumn("SELECT tier || ' ' || link || ' ' || fdate FROM papers"),
                 QVariantList{"T5 https://doi.org/10.3982/ECTA1 2024-03-15T00:00:00.000"});
    }

    void upstreamFailureIsAFailedAttemptWith502()
    {
        m_crossref->script("0002-8282", {qmtest::Reply::json("down", 500)}, true);
        follow({"AER Forthcoming"});
        qmtest::LogCapture log;
        QCOMPARE(awaitTask(qm::PaperRefresh::fetchDataFromWhiteJournals()), FetchStatus::FAILED);
        QCOMPARE(log.linesStartingWith(kSyncPrefixes),
                 (QStringList{"Fetching data for journals: AER Forthcoming",
                              "Failed to fetch papers for journals: AER Forthcoming. Status code: 502",
                              "Failed to fetch papers for journals: AER Forthcoming. Status code: 502",
                              "An error occurred during the fetch process: Failed to fetch papers for journals: "
                              "AER Forthcoming after 2 attempts."}));
        QCOMPARE(log.linesStartingWith({"Crossref request failed for feed: AER Forthcoming. Error: Crossref answered "
                                        "status 500"})
                     .size(),
                 2);
        QCOMPARE(awaitTask(qm::CoreDataStack::instance()->getPaperCount()), 0);
        QVERIFY(!m_services->preferences.values.contains("lastFetchDate"));
    }

    void badCharactersInOneFeedDoNotStopTheRefresh()
    {
        // One ill-formed UTF-8 byte in one feed, one lone surrogate escape in another:
        // both feeds are stored (whichever order the refresh takes), with the bad
        // characters replaced.
        const auto page = [](const QByteArray &from, const QByteArray &to, const QString &doi) {
            // Only offset 0 gets the work, so every later page of the same feed comes back empty.
            return [from, to, doi](int, int offset) {
                QByteArray body = qmtest::worksPage(
                    offset == 0 ? QList<qmtest::Work>{qmtest::Work{doi, "Title", {{"Ann", "Lee"}}, {2024, 3, 15}}}
                                : QList<qmtest::Work>{});
                // The title is swapped in the raw JSON bytes, so the bad byte or lone escape
                // reaches the source's parser exactly as written.
                body.replace(from, to);
                return qmtest::Reply::json(body);
            };
        };
        m_crossref->onPage("0012-9682", page("\"Title\"", "\"Bad \xff byte\"", "10.1/a"));
        m_crossref->onPage("0002-8282", page("\"Title\"", "\"Lone \\ud800 half\"", "10.1/b"));
        m_crossref->onPage("0033-5533", page("\"Title\"", "\"Clean\"", "10.1/c"));
        follow({"Econometrica Forthcoming", "AER Forthcoming", "QJE Advance"});
        QCOMPARE(awaitTask(qm::PaperRefresh::fetchDataFromWhiteJournals()), FetchStatus::SUCCESS);
        // All three feeds are stored, and both bad characters have become U+FFFD.
        QCOMPARE(qmtest::queryColumn("SELECT title FROM papers ORDER BY title"),
                 (QVariantList{QStringLiteral("Bad \uFFFD byte"), QStringLiteral("Clean"),
                               QStringLiteral("Lone \uFFFD half")}));
    }

    // The feed name with an ampersand is stored as it stands, tier A3, from ISSN 0165-4101. The
    // PNAS feed has no ISSN, so it is logged once as having no source, and the refresh still
    // succeeds.
    void encodedNameAndFeedWithoutSource()
    {
        m_crossref->setWorks("0165-4101", {qmtest::Work{"10.1016/j.jacceco.1", "Audit Fees", {{"Bo", "Li"}}, {2024, 1}}});
        follow({"JA&E in Press", "PNAS Economic Sciences Recent"});
        qmtest::LogCapture log;
        QCOMPARE(awaitTask(qm::PaperRefresh::fetchDataFromWhiteJournals()), FetchStatus::SUCCESS);
        QCOMPARE(qmtest::queryColumn("SELECT journal || ' ' || tier || ' ' || title FROM papers"),
                 QVariantList{"JA&E in Press A3 Audit Fees"});
        QCOMPARE(log.linesStartingWith({"No source for feed"}).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBuiltinSync)
#include "test_builtin_sync.moc"
