// The journal catalogue, the tier labels and the journal selection in its three
// stored forms, against the in-memory preference store and a real SQLite file.
#include "store/journal_catalogue.h"
#include "store/store_job.h"
#include "fakes.h"
#include "store/journal_selection.h"
#include "store_support.h"

#include <QtTest>

using qm::JournalSelection;
using qmtest::awaitTask;
using Entries = QList<QPair<QString, bool>>;

namespace {
// Returns the selection's name/followed pairs in stored order, the form in which every expectation
// below is written.
Entries entries(const JournalSelection &s)
{
    return s.entries();
}
} // namespace

// Each slot gets fresh fakes from init(). Preferences one slot writes therefore never reach the
// next. awaitTask runs a store task to its end and hands back its value, or lets its exception out
// to the caller.
class TestJournalSelection : public QObject {
    Q_OBJECT

    std::unique_ptr<qmtest::FakeServices> m_services;

    // The fake store's raw key/value map. Slots seed it before a load and read it after a save, so
    // they see the exact stored forms.
    QHash<QString, QVariant> &prefs() { return m_services->preferences.values; }

private slots:
    // Runs before every test slot. cleanup() destroys the fakes after each one.
    void init() { m_services = std::make_unique<qmtest::FakeServices>(); }
    void cleanup() { m_services.reset(); }

    // The catalogue is fixed: 133 names with no repeats, in a set order whose first, second, 110th
    // and last entries are pinned.
    void catalogue()
    {
        const QStringList &names = qm::fixedListOfJournals();
        QCOMPARE(names.size(), 133);
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 133);
        QCOMPARE(names.first(), QStringLiteral("JPE Just Accepted"));
        QCOMPARE(names.at(1), QStringLiteral("AER Forthcoming"));
        QCOMPARE(names.indexOf("JA&E in Press"), 109);
        QCOMPARE(names.last(), QStringLiteral("Econ Policy Advance"));
        // No catalogue name may hold a quote, comma or semicolon. QVERIFY2 prints the offending
        // name when one does.
        for (const QString &n : names)
            QVERIFY2(!n.contains('\'') && !n.contains(',') && !n.contains(';'), qPrintable(n));
    }

    // The full-name map covers exactly the catalogue. The checks below pin which full names sit at
    // the ends of the catalogue when it is sorted by feed name.
    void fullNames()
    {
        const auto &full = qm::journalFullNames();
        const QStringList &names = qm::fixedListOfJournals();
        QCOMPARE(QSet<QString>(full.keyBegin(), full.keyEnd()), QSet<QString>(names.begin(), names.end()));
        QStringList byFeedName = names;
        std::sort(byFeedName.begin(), byFeedName.end()); // code-unit order, capitals first
        QCOMPARE(qm::journalFullName(byFeedName.first()), QStringLiteral("Applied Economics"));
        QCOMPARE(qm::journalFullName(byFeedName.last()), QStringLiteral("World Economy"));
        // Code-unit order puts 'U' before 'o', so "JUE in Press" sorts ahead of "JoE in Press".
        QVERIFY(byFeedName.indexOf("JUE in Press") < byFeedName.indexOf("JoE in Press"));
        const auto annual = byFeedName.indexOf("Annual Review of Economics");
        // These are the full names of the two feed names on either side of "Annual Review of
        // Economics" in that sorted order.
        QCOMPARE(qm::journalFullName(byFeedName[annual - 1]), QStringLiteral("American Political Science Review"));
        QCOMPARE(qm::journalFullName(byFeedName[annual + 1]), QStringLiteral("Biometrika"));
        // Two feeds of one journal keep distinct full names, so this one carries a trailing " 2".
        QCOMPARE(qm::journalFullName("JDE in Progress"), QStringLiteral("Journal of Development Economics 2"));
        QCOMPARE(qm::journalFullName("JA&E in Press"), QStringLiteral("Journal of Accounting and Economics"));
        // A name outside the catalogue comes back unchanged as its own full name.
        QCOMPARE(qm::journalFullName("Old Feed"), QStringLiteral("Old Feed"));
    }

    // tierLabels() is an ordered list of code/label pairs. tierLabel() gives the label for a known
    // code and the code itself for an unknown one, as "TF" shows.
    void tierLabels()
    {
        QStringList codes, labels;
        for (const auto &[code, label] : qm::tierLabels()) {
            codes << code;
            labels << label;
        }
        QCOMPARE(codes, (QStringList{"All", "T5", "AEA", "R3", "F3", "A3", "SS"}));
        QCOMPARE(labels, (QStringList{"All", "Top 5", "AEA", "Review", "Finance", "Accounting", "Selected"}));
        QCOMPARE(qm::tierLabel("F3"), QStringLiteral("Finance"));
        QCOMPARE(qm::tierLabel("TF"), QStringLiteral("TF"));
    }

    void journalHashIsFixed()
    {
        // FNV-1a: the offset basis for the empty text, and a known value.
        QCOMPARE(qm::journalHash(QString()), 2166136261u);
        QCOMPARE(qm::journalHash("a"), 0xe40c292cu);
        // Two different catalogue names must land on different hashes.
        QVERIFY(qm::journalHash("AER Forthcoming") != qm::journalHash("QJE Advance"));
    }

    // The constructor keeps the first entry for a repeated name, so {"b", false} is dropped and
    // "b" stays followed. setFollowed on an unknown name appends it at the end. setAll(false)
    // clears every flag. An empty selection is never "all followed".
    void selectionEditing()
    {
        JournalSelection s(Entries{{"b", true}, {"a", false}, {"b", false}});
        QCOMPARE(entries(s), (Entries{{"b", true}, {"a", false}}));
        QCOMPARE(s.followedCount(), 1);
        QVERIFY(!s.allFollowed());
        s.setFollowed("c", true);
        s.setFollowed("a", true);
        QCOMPARE(entries(s), (Entries{{"b", true}, {"a", true}, {"c", true}}));
        QVERIFY(s.allFollowed());
        QCOMPARE(s.followedNames(), (QStringList{"b", "a", "c"}));
        s.setAll(false);
        QCOMPARE(s.followedCount(), 0);
        QVERIFY(!s.isFollowed("a"));
        QVERIFY(!s.isFollowed("missing"));
        QVERIFY(!JournalSelection().allFollowed());
    }

    // Reads the JSON form stored under "journalsData". Only an object whose values are all
    // booleans is accepted, and member order is kept. Numbers, text, null, arrays, broken JSON and
    // empty text all fail.
    void jsonForm_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<Entries>("expected");
        QTest::addColumn<bool>("fails");
        QTest::newRow("order kept") << R"({"b":true,"a":false,"JA&E in Press":true})"
                                    << Entries{{"b", true}, {"a", false}, {"JA&E in Press", true}} << false;
        QTest::newRow("white space allowed") << " { \"x\" : false } " << Entries{{"x", false}} << false;
        QTest::newRow("empty object") << "{}" << Entries{} << false;
        QTest::newRow("non-ASCII name") << QStringLiteral(R"({"Économie":true})") << Entries{{"Économie", true}}
                                        << false;
        QTest::newRow("not JSON") << "{\"a\":" << Entries{} << true;
        QTest::newRow("array") << "[true]" << Entries{} << true;
        QTest::newRow("number value") << R"({"a":1})" << Entries{} << true;
        QTest::newRow("text value") << R"({"a":"true"})" << Entries{} << true;
        QTest::newRow("null value") << R"({"a":null})" << Entries{} << true;
        QTest::newRow("empty text") << "" << Entries{} << true;
    }
    void jsonForm()
    {
        QFETCH(QString, stored);
        QFETCH(Entries, expected);
        QFETCH(bool, fails);
        // Seeds the raw stored text directly, bypassing setWhiteJournals.
        prefs().insert("journalsData", stored);
        if (fails) {
            // An unreadable selection counts as none, with one console line.
            qmtest::LogCapture log;
            const JournalSelection s = awaitTask(qm::Journals::getWhiteJournals());
            QCOMPARE(entries(s), Entries{});
            QCOMPARE(log.linesStartingWith({"Ignoring the unreadable preference journalsData: "}).size(), 1);
            return;
        }
        const JournalSelection s = awaitTask(qm::Journals::getWhiteJournals());
        QCOMPARE(entries(s), expected);
        // Writing it back gives the compact form, members in the same order.
        awaitTask(qm::Journals::setWhiteJournals(s));
        // Reading the written text back with fromJson must give an equal selection, so order and
        // flags survive the round trip.
        QCOMPARE(JournalSelection::fromJson(prefs().value("journalsData").toString().toStdString()), s);
        // Only the white-space row starts with a space. Its rewrite must drop all the padding.
        if (stored.startsWith(' '))
            QCOMPARE(prefs().value("journalsData"), QVariant(QStringLiteral(R"({"x":false})")));
    }

    // The written form has no spaces and keeps insertion order rather than sorting. A non-ASCII
    // name is stored as the characters themselves.
    void compactJsonText()
    {
        awaitTask(qm::Journals::setWhiteJournals(
            JournalSelection(Entries{{"RES Advance", true}, {"AER Forthcoming", false}, {"Économie", true}})));
        QCOMPARE(prefs().value("journalsData"),
                 QVariant(QStringLiteral(R"({"RES Advance":true,"AER Forthcoming":false,"Économie":true})")));
    }

    // With no "journalsData" key at all, the result is an empty selection rather than a failure.
    void nothingStoredGivesAnEmptySelection()
    {
        QVERIFY(awaitTask(qm::Journals::getWhiteJournals()).isEmpty());
    }

    // load() with nothing stored offers the whole catalogue unfollowed but writes nothing. save()
    // then writes the "journals" list, one false per name and the "journalsData" JSON, which is
    // 133 + 2 keys.
    void firstVisitStoresTheWholeCatalogueUnfollowed()
    {
        const JournalSelection s = awaitTask(JournalSelection::load());
        QCOMPARE(s.names(), qm::fixedListOfJournals());
        QCOMPARE(s.followedCount(), 0);
        QVERIFY(prefs().isEmpty()); // loading alone writes nothing
        awaitTask(s.save());
        QCOMPARE(prefs().value("journals").toStringList(), qm::fixedListOfJournals());
        for (const QString &name : qm::fixedListOfJournals())
            QCOMPARE(prefs().value(name), QVariant(false));
        QCOMPARE(prefs().size(), 133 + 2);
        const JournalSelection json = awaitTask(qm::Journals::getWhiteJournals());
        QCOMPARE(json, s);
        // The JSON members follow catalogue order, so the first two are the catalogue's first two
        // names.
        QVERIFY(prefs().value("journalsData").toString().startsWith(R"({"JPE Just Accepted":false,"AER Forthcoming":false,)"));
    }

    // The stored list wins on order. Its repeats are dropped, names outside the catalogue are
    // kept, and the missing catalogue names are appended. Here the list has 3 distinct names, and
    // only "Old Feed" is not in the catalogue, so the total is 3 + (133 − 2) = 134.
    void storedSelectionIsCompletedAndKept()
    {
        prefs().insert("journals", QStringList{"Old Feed", "QJE Advance", "Old Feed", "JF Early View"});
        prefs().insert("Old Feed", true);
        prefs().insert("QJE Advance", true);
        // "JF Early View" has no boolean stored: not followed.
        JournalSelection s = awaitTask(JournalSelection::load());
        QCOMPARE(s.size(), 134);
        QCOMPARE(s.names().mid(0, 4), (QStringList{"Old Feed", "QJE Advance", "JF Early View", "JPE Just Accepted"}));
        QCOMPARE(s.followedNames(), (QStringList{"Old Feed", "QJE Advance"}));
        s.setFollowed("AER Forthcoming", true);
        awaitTask(s.save());
        QCOMPARE(prefs().value("journals").toStringList().first(), QStringLiteral("Old Feed"));
        QCOMPARE(prefs().value("AER Forthcoming"), QVariant(true));
        // A name that had no stored boolean is written as false on save.
        QCOMPARE(prefs().value("JF Early View"), QVariant(false));
        const JournalSelection json = awaitTask(qm::Journals::getWhiteJournals());
        QCOMPARE(json.followedNames(), (QStringList{"Old Feed", "QJE Advance", "AER Forthcoming"}));
        // A second load reads back what was saved.
        QCOMPARE(awaitTask(JournalSelection::load()), s);
    }

    // A wrongly typed stored value makes load() throw PreferenceTypeError rather than fall back.
    // This holds for the integer 1, which is not taken as true, and for a single text value, which
    // is not taken as a one-name list.
    void storedValuesOfAnotherTypeFailTheLoad_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("a name's value is text") << "QJE Advance" << QVariant(QStringLiteral("yes"));
        QTest::newRow("a name's value is a number") << "QJE Advance" << QVariant::fromValue<qint64>(1);
        QTest::newRow("the list is text") << "journals" << QVariant(QStringLiteral("QJE Advance"));
    }
    void storedValuesOfAnotherTypeFailTheLoad()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        prefs().insert("journals", QStringList{"QJE Advance"});
        prefs().insert(key, value);
        QVERIFY_THROWS_EXCEPTION(qm::PreferenceTypeError, awaitTask(JournalSelection::load()));
    }

    // Seven papers, ids 1 to 7. The three catalogue feeds stay, and so does the paper with a NULL
    // journal. "Old Feed", the lower-case "jpe just accepted" (matching is case-sensitive) and the
    // name made of quote and SQL comment text are all removed as unknown feeds.
    void removeNonExistingJournals()
    {
        qmtest::Row base;
        QList<qmtest::Row> rows;
        const QList<QVariant> journals = {"JPE Just Accepted", "JA&E in Press", "Econ Policy Advance", "Old Feed",
                                          "jpe just accepted", "x') OR 1=1 --", QVariant()};
        int i = 0;
        for (const QVariant &j : journals) {
            qmtest::Row r = base;
            r.id = QString::number(++i);
            r.title = "t" + r.id;
            // A null QVariant gives empty text here, so row 7 is set to a real NULL by the UPDATE
            // below.
            r.journal = j.toString();
            rows.append(r);
        }
        qmtest::insertRows(rows);
        qmtest::execSql("UPDATE papers SET journal = NULL WHERE id = '7'");
        awaitTask(qm::Journals::removeNonExistingJournals());
        // The ids are text, so they sort as text. Ids 4, 5 and 6 are the removed rows.
        QCOMPARE(qmtest::queryColumn("SELECT id FROM papers ORDER BY id"), (QVariantList{"1", "2", "3", "7"}));
        // Only catalogue feeds left: nothing more goes.
        awaitTask(qm::Journals::removeNonExistingJournals());
        QCOMPARE(qmtest::queryColumn("SELECT COUNT(*) FROM papers"), QVariantList{qint64(4)});
    }
};

QTEST_GUILESS_MAIN(TestJournalSelection)
#include "test_journal_selection.moc"
