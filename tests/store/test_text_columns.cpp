// Text read back from the store is the text stored: a NUL character inside a value
// (valid in SQLite text, and in JSON as "\u0000") does not end it, in any column and
// on every way a paper is read.
#include "store/core_data_stack.h"
#include "store/paper_intake.h"
#include "store/paper_pages.h"
#include "fakes.h"
#include "store_support.h"

#include <QtTest>

using qmtest::awaitTask;
using qmtest::Row;

namespace {
QString withNul(const QString &before, const QString &after)
{
    return before + QChar(0) + after;
}
} // namespace

class TestTextColumns : public QObject {
    Q_OBJECT

    std::unique_ptr<qmtest::FakeServices> m_services;

private slots:
    void init() { m_services = std::make_unique<qmtest::FakeServices>(); }
    void cleanup() { m_services.reset(); }

    void textAfterANulIsKept()
    {
        Row r;
        r.id = QStringLiteral("1700000000000");
        r.journal = withNul("JPE Just", " Accepted");
        r.title = withNul("Half", " and the rest");
        r.author = withNul("A. Author", ", B. Author");
        r.date = withNul("15 Mar 2024", " (online)");
        r.abstract = withNul("First", " second");
        r.link = withNul("https://example.org/a", "b");
        r.tier = withNul("T5", "x");
        r.fdate = withNul("2024-03-15T00:00:00.000", "z");
        qmtest::insertRows({r});

        const QList<qm::Paper> papers = awaitTask(qm::CoreDataStack::instance()->getAllPapers());
        QCOMPARE(papers.size(), 1);
        const qm::Paper &p = papers.first();
        QCOMPARE(p.id, r.id);
        QCOMPARE(p.journal, r.journal);
        QCOMPARE(p.title, r.title);
        QCOMPARE(p.author, r.author);
        QCOMPARE(p.date, r.date);
        QCOMPARE(p.abstract, r.abstract);
        QCOMPARE(p.link, r.link);
        QCOMPARE(p.tier, r.tier.toString());
        QCOMPARE(p.fdate.value_or(QString()), r.fdate.toString());

        QCOMPARE(awaitTask(qm::PaperPages::getPaperAbstract(r.id)), r.abstract);

        // The duplicate test folds the whole title and journal of a row another tool
        // stored: the part before the NUL alone is another paper.
        QVERIFY(!awaitTask(qm::PaperIntake::isPaperDuplicate(QStringLiteral("Half"), QStringLiteral("JPE Just"))));
        QVERIFY(awaitTask(qm::PaperIntake::isPaperDuplicate(r.title, r.journal)));
    }

    void plainTextIsUnchanged()
    {
        Row r;
        r.id = QStringLiteral("1700000000001");
        r.title = QStringLiteral("Ökonomie und Fußball: 日本 😀");
        r.abstract = QString();
        qmtest::insertRows({r});
        const QList<qm::Paper> papers = awaitTask(qm::CoreDataStack::instance()->getAllPapers());
        QCOMPARE(papers.size(), 1);
        QCOMPARE(papers.first().title, r.title);
        QCOMPARE(papers.first().abstract, QString());
        QVERIFY(!papers.first().fdate.has_value());
        QCOMPARE(awaitTask(qm::PaperPages::getPaperAbstract(r.id)), QString());
    }
};

QTEST_GUILESS_MAIN(TestTextColumns)
#include "test_text_columns.moc"
