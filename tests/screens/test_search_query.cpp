// The search screen's query language, checked on the pure matcher, and the screen's
// compact copy of the store that it searches.
#include "await.h"
#include "fakes.h"
#include "text/search_query.h"
#include "screens/search/search_view.h"
#include "store/store_job.h"
#include "store_support.h"

#include <QLocale>
#include <QSet>
#include <QTest>

#include <SQLiteCpp/Database.h>

#include <algorithm>

#include <array>

using namespace qm;

namespace {
// The search rule written out plainly, independent of the code under test: the query
// in lower case is split at "||" into alternatives and each alternative at "&" into
// terms (trimmed; empty ones dropped). A paper matches when, for some alternative,
// every term occurs within one of its lower-cased fields; an alternative without
// terms matches every paper.
bool referenceMatch(const QString &query, const QString &title, const QString &author, const QString &journal)
{
    // The fields are lowered once here. The query is lowered before it is split, so case never
    // affects the separators or the terms.
    const QStringList fields = {title.toLower(), author.toLower(), journal.toLower()};
    // Splitting at "||" first makes "&" bind tighter. "nothing ||| smith" splits into "nothing "
    // and "| smith", so the term keeps the third bar.
    for (const QString &alternative : query.toLower().split(QStringLiteral("||"))) {
        bool all = true;
        for (const QString &piece : alternative.split(QLatin1Char('&'))) {
            const QString term = piece.trimmed();
            // Pieces left empty by "&&", by blanks or by a trailing "||" are skipped. An
            // alternative with no terms keeps all true and so matches.
            if (term.isEmpty())
                continue;
            // Each term must occur within a single field. Text running from the end of one field
            // into the next never counts.
            all = all && std::any_of(fields.cbegin(), fields.cend(), [&](const QString &f) { return f.contains(term); });
        }
        if (all)
            return true;
    }
    // This is reached only when every alternative has a missing term. An empty query splits into
    // one empty alternative and returns true before this point.
    return false;
}
} // namespace

class TestSearchQuery : public QObject {
    Q_OBJECT
private slots:
    void matching_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<bool>("expected");

        const QString growthTitle = QStringLiteral("Economic Growth and Institutions");
        const QString tradeTitle = QStringLiteral("TRADE Wars");
        const QString other = QStringLiteral("Monetary Policy Rules");
        const QString smith = QStringLiteral("Jane Smith, Bo Li");
        const QString aer = QStringLiteral("AER Forthcoming");
        const QString jpe = QStringLiteral("JPE Just Accepted");

        // An empty or blank query has only an alternative without terms, so it matches every
        // paper.
        QTest::newRow("empty query") << QString() << other << smith << jpe << true;
        QTest::newRow("blank query") << QStringLiteral("   ") << other << smith << jpe << true;
        QTest::newRow("one term, other case") << QStringLiteral("growth") << growthTitle << smith << jpe << true;
        QTest::newRow("one term, no match") << QStringLiteral("growth") << other << smith << jpe << false;
        QTest::newRow("or, first") << QStringLiteral("growth || trade") << growthTitle << smith << jpe << true;
        QTest::newRow("or, second") << QStringLiteral("growth || trade") << tradeTitle << smith << jpe << true;
        QTest::newRow("or, neither") << QStringLiteral("growth || trade") << other << smith << jpe << false;
        QTest::newRow("and across fields") << QStringLiteral("smith & aer") << other << smith << aer << true;
        QTest::newRow("and, one missing") << QStringLiteral("smith & aer") << other << smith << jpe << false;
        QTest::newRow("surrounding blanks") << QStringLiteral("  Growth  ") << growthTitle << smith << jpe << true;
        // The empty alternative beside "||" matches on its own, so both rows match even though the
        // title lacks "growth".
        QTest::newRow("trailing or") << QStringLiteral("growth ||") << other << smith << jpe << true;
        QTest::newRow("leading or") << QStringLiteral("|| growth") << other << smith << jpe << true;
        // "R&D" is the two terms "r" and "d", not a literal. "Rules" has r and "Dee" has d, and
        // each term may sit in a different field.
        QTest::newRow("R&D both letters") << QStringLiteral("R&D") << QStringLiteral("Rules") << QStringLiteral("Dee") << jpe << true;
        QTest::newRow("R&D letters in different fields") << QStringLiteral("R&D") << QStringLiteral("xyz") << QStringLiteral("Ann") << QStringLiteral("D r") << true;
        // "d" occurs in none of "rr", "ann" and "journal", so the second term fails.
        QTest::newRow("R&D only r") << QStringLiteral("R&D") << QStringLiteral("Rr") << QStringLiteral("Ann") << QStringLiteral("Journal") << false;
        QTest::newRow("double ampersand") << QStringLiteral("smith && aer") << other << smith << aer << true;
        QTest::newRow("double ampersand, one missing") << QStringLiteral("smith && aer") << other << smith << jpe << false;
        QTest::newRow("and binds tighter than or") << QStringLiteral("growth & smith || trade & nobody") << growthTitle << smith << jpe << true;
        // "nobody" fails the first alternative, and "trade" is not in the title, so the second
        // fails too.
        QTest::newRow("and binds tighter, no alternative") << QStringLiteral("growth & nobody || trade & smith") << growthTitle << smith << jpe << false;
        QTest::newRow("inner space counts") << QStringLiteral("labor market") << QStringLiteral("The Labor Market Today") << smith << jpe << true;
        // The inner space is part of the term, so the words must stand next to each other.
        QTest::newRow("inner space counts, split words") << QStringLiteral("labor market") << QStringLiteral("Labor in the Market") << smith << jpe << false;
        QTest::newRow("single bar is a character") << QStringLiteral("a|b") << QStringLiteral("x a|b y") << smith << jpe << true;
        // A single bar is an ordinary character, so this is one term "growth|trade".
        QTest::newRow("single bar, no or") << QStringLiteral("growth|trade") << growthTitle << smith << jpe << false;
        QTest::newRow("three bars") << QStringLiteral("nothing ||| smith") << other << QStringLiteral("x | smith") << jpe << true;
        // After the split the term is "| smith". "x | smith" contains it, but "x |smith" does not.
        QTest::newRow("three bars, bar kept in term") << QStringLiteral("nothing ||| smith") << other << QStringLiteral("x |smith") << jpe << false;
        // "rules" ends the title and "jane" starts the author. The pair would only match if the
        // fields were joined.
        QTest::newRow("term never spans two fields") << QStringLiteral("rules jane") << other << smith << jpe << false;
        // The index's field delimiter placed inside a term still does not let a match cross from
        // one field into the next.
        QTest::newRow("term with separator never spans fields")
            << (QStringLiteral("rules") + QLatin1Char(SearchIndex::kFieldDelimiter) + QStringLiteral("jane")) << other << smith << jpe << false;
        // Lowering uses full Unicode mapping, so É meets é and capital sigma meets small sigma.
        QTest::newRow("unicode lower case") << QString::fromUtf8("\xC3\x89" "CONOMIE") << QString::fromUtf8("\xC3\xA9" "conomie politique") << smith << jpe << true;
        QTest::newRow("greek capital sigma") << QString::fromUtf8("\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91") << QString::fromUtf8("\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1") << smith << jpe << true;
    }
    void matching()
    {
        QFETCH(QString, query);
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(QString, journal);
        QFETCH(bool, expected);
        const SearchQuery q(query);
        QCOMPARE(q.matches(title, author, journal), expected);
    }

    void parsing_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<QStringList>>("alternatives");
        QTest::addColumn<bool>("everything");
        // Terms come out lower-cased and trimmed, grouped by alternative in query order.
        QTest::newRow("or and and") << QStringLiteral(" A & b || C ")
                                    << QList<QStringList>{{"a", "b"}, {"c"}} << false;
        QTest::newRow("R&D") << QStringLiteral("R&D") << QList<QStringList>{{"r", "d"}} << false;
        QTest::newRow("empty terms dropped") << QStringLiteral("a && b") << QList<QStringList>{{"a", "b"}} << false;
        // A trailing "||" leaves an empty alternative, and that alone makes the query match
        // everything.
        QTest::newRow("trailing or") << QStringLiteral("growth ||") << QList<QStringList>{{"growth"}, {}} << true;
        // Only ampersands give one alternative with no terms, not an empty list of alternatives.
        QTest::newRow("only ampersands") << QStringLiteral(" & & ") << QList<QStringList>{{}} << true;
    }
    void parsing()
    {
        QFETCH(QString, query);
        QFETCH(QList<QStringList>, alternatives);
        QFETCH(bool, everything);
        const SearchQuery q(query);
        QCOMPARE(q.alternatives(), alternatives);
        QCOMPARE(q.matchesEverything(), everything);
    }

    // Under a Turkish default locale a capital I still lowers to the Latin small i,
    // and the dotted capital I follows the Unicode mapping.
    void lowerCaseIgnoresLocale()
    {
        // The previous default locale is saved so it can be set back at the end for the tests that
        // follow.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
        // A Turkish locale would lower "I" to the dotless ı. searchLower must give the Latin i.
        QCOMPARE(searchLower(QStringLiteral("INFLATION")), QStringLiteral("inflation"));
        QVERIFY(SearchQuery(QStringLiteral("INFLATION")).matches(QStringLiteral("inflation"), {}, {}));
        // U+0130 lowers to "i" followed by the combining dot above, U+0307, which is its full
        // Unicode lower-case mapping.
        QCOMPARE(searchLower(QString(QChar(0x0130))), QString::fromUtf8("i\xCC\x87"));
        QLocale::setDefault(before);
    }

    void indexFields()
    {
        // Fields are stored lower-cased as UTF-8. The all-empty row gives three empty fields, and
        // the row after it still sits at index 2.
        SearchIndex index;
        index.append(QStringLiteral("Title A"), QStringLiteral("Author B"), QStringLiteral("AER Forthcoming"));
        index.append(QString(), QString(), QString());
        index.append(QStringLiteral("Growth"), QStringLiteral("Smith"), QStringLiteral("JPE Just Accepted"));
        QCOMPARE(index.size(), 3);
        QCOMPARE(QString::fromUtf8(index.title(0)), QStringLiteral("title a"));
        QCOMPARE(QString::fromUtf8(index.author(0)), QStringLiteral("author b"));
        QCOMPARE(QString::fromUtf8(index.journal(0)), QStringLiteral("aer forthcoming"));
        QVERIFY(index.title(1).isEmpty() && index.author(1).isEmpty() && index.journal(1).isEmpty());
        QCOMPARE(QString::fromUtf8(index.journal(2)), QStringLiteral("jpe just accepted"));
    }

    // Many rows at once: the per-row answers of the index and of the single-paper
    // check equal the plainly written rule, for each query (the index takes its
    // narrowing shortcuts here).
    void indexAgreesWithSingleChecks_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("word") << QStringLiteral("growth");
        QTest::newRow("and") << QStringLiteral("growth & smith");
        QTest::newRow("and, rare second") << QStringLiteral("e & zz");
        QTest::newRow("or of ands") << QStringLiteral("trade & li || jpe & growth");
        QTest::newRow("letters") << QStringLiteral("R&D");
        QTest::newRow("across a row end") << QStringLiteral("accepted growth");
        QTest::newRow("delimiter term") << (QStringLiteral("smith") + QLatin1Char(SearchIndex::kFieldDelimiter));
        QTest::newRow("everything") << QStringLiteral("x ||");
        QTest::newRow("rare byte last") << QStringLiteral("top g");
        QTest::newRow("rare byte in the middle") << QStringLiteral("zz top");
        QTest::newRow("overlapping") << QStringLiteral("development & ee");
    }
    void indexAgreesWithSingleChecks()
    {
        QFETCH(QString, query);
        // Titles change every row, authors every 5 rows and journals every 25. Row 27, for
        // example, is "Zz Top Growth" by "Smith" in "AER Forthcoming".
        const QStringList titles = {"Growth and Trade", "Trade Wars", "Zz Top Growth", "Labor", "Research & Development"};
        const QStringList authors = {"Smith", "Li", "Jane Smith", "Dee", "Ann"};
        const QStringList journals = {"JPE Just Accepted", "AER Forthcoming", "JUE in Press"};
        SearchIndex index;
        QList<std::array<QString, 3>> papers;
        for (int i = 0; i < 200; ++i) {
            const std::array<QString, 3> p{titles[i % titles.size()], authors[(i / 5) % authors.size()],
                                           journals[(i / 25) % journals.size()]};
            papers << p;
            index.append(p[0], p[1], p[2]);
        }
        index.squeeze(); // as loaded: each term is then looked for by its rarest byte
        const SearchQuery q(query);
        // match gives one char per row, nonzero for a hit, in the order the rows were appended.
        const std::vector<char> hits = index.match(q);
        QCOMPARE(int(hits.size()), 200);
        int matched = 0;
        for (int i = 0; i < 200; ++i) {
            const bool expected = referenceMatch(query, papers[i][0], papers[i][1], papers[i][2]);
            // Both the index and the single-paper check must agree with the plain rule on every
            // row, not just on the count of hits.
            QCOMPARE(bool(hits[size_t(i)]), expected);
            QCOMPARE(q.matches(papers[i][0], papers[i][1], papers[i][2]), expected);
            matched += hits[size_t(i)];
        }
        // Every query must hit at least one row, except two. The delimiter term and "accepted
        // growth", which exists only across a journal end and a title start, must match nothing.
        QVERIFY(query.contains(QLatin1Char(SearchIndex::kFieldDelimiter)) || query == QStringLiteral("accepted growth") || matched > 0);
    }

    // The loaded rows give back every text exactly as stored (non-ASCII, characters
    // outside the basic plane, empty fields, repeated journals and dates), in journal
    // order, with the index row of each paper holding that paper's fields.
    void loadedRowsKeepEveryText()
    {
        qmtest::FakeServices services;
        QList<qmtest::Row> rows;
        const QStringList journals = {QStringLiteral("JoE in Press"), QStringLiteral("AER Forthcoming"),
                                      QStringLiteral("Économie Appliquée"), QStringLiteral("JUE in Press")};
        // 40 rows in 4 journals. Every 7th title and every 5th author is empty, isRead cycles 0,
        // 1, 2, and the titles carry a character outside the basic plane.
        for (int i = 0; i < 40; ++i) {
            qmtest::Row row;
            row.id = QStringLiteral("id-%1").arg(i);
            row.journal = journals[i % journals.size()];
            row.title = i % 7 == 0 ? QStringLiteral("") : QStringLiteral("Título %1 \U0001F600 ü").arg(i);
            row.author = i % 5 == 0 ? QStringLiteral("") : QStringLiteral("Müller, Ø. %1").arg(i);
            row.date = QStringLiteral("%1 Mar 2024").arg(1 + i % 3);
            row.link = QStringLiteral("https://example.org/%1").arg(i);
            row.isRead = i % 3;
            rows << row;
        }
        qmtest::insertRows(rows);
        const SearchData data = qmtest::wait(
            CoreDataStack::instance()->run([](SQLite::Database &db) { return loadSearchRows(db); }));
        // Every inserted row comes back, and the index has exactly one entry per row.
        QCOMPARE(qsizetype(data.rows.size()), rows.size());
        QCOMPARE(data.index.size(), int(rows.size()));
        QStringList seenJournals;
        QSet<QString> seenIds;
        for (size_t i = 0; i < data.rows.size(); ++i) {
            const SearchRow got = data.rows[i];
            // Rows are matched by id because loading reorders them by journal.
            const auto it = std::find_if(rows.cbegin(), rows.cend(), [&](const qmtest::Row &r) { return r.id == got.id; });
            QVERIFY2(it != rows.cend(), qPrintable(got.id));
            // Each id may appear only once.
            QVERIFY(!seenIds.contains(got.id));
            seenIds.insert(got.id);
            QCOMPARE(got.journal, it->journal);
            QCOMPARE(got.title, it->title);
            QCOMPARE(got.author, it->author);
            QCOMPARE(got.date, it->date);
            QCOMPARE(got.link, it->link);
            // Only isRead 1 loads as read. Rows stored with 2 load as not read.
            QCOMPARE(got.isRead, it->isRead == 1);
            // The rows' own title accessor must give back the same text as the copied row.
            QCOMPARE(data.rows.title(i), it->title);
            // Each index field equals searchLower of the stored text, so the index and the query
            // lower case in the same way.
            QCOMPARE(QString::fromUtf8(data.index.title(int(i))), searchLower(it->title));
            QCOMPARE(QString::fromUtf8(data.index.author(int(i))), searchLower(it->author));
            QCOMPARE(QString::fromUtf8(data.index.journal(int(i))), searchLower(it->journal));
            seenJournals << got.journal;
        }
        QStringList sorted = seenJournals;
        // Sorting a copy stably and comparing it proves the loaded order was already
        // non-decreasing by character code. "JUE" comes before "JoE", and "Économie" comes after
        // every ASCII journal.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
        QCOMPARE(seenJournals, sorted);
    }
};

QTEST_GUILESS_MAIN(TestSearchQuery)
#include "test_search_query.moc"
