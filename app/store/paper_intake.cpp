// Storing the papers of a refresh: the case-insensitive duplicate test and the inserts,
// all of an answer in one transaction on the database thread.
#include "store/paper_intake.h"
#include "base/console.h"
#include "store/folded_keys.h"
#include "store/store_job.h"
#include "store/watch_words.h"

#include <QDateTime>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>

namespace qm {

namespace {
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// What one insert job stored: a flag per paper, and the ids of those stored.
struct Stored {
    QList<bool> flags;
    QStringList ids;
};
} // namespace

QCoro::Task<bool> PaperIntake::isPaperDuplicate(QString title, QString journal)
{
    auto job = CoreDataStack::instance()->run([title, journal](SQLite::Database &db) {
        if (foldedkeys::hasPending(db)) {
            SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
            foldedkeys::foldPending(db);
            tx.commit();
        }
        return foldedkeys::isDuplicate(db, title, journal);
    });
    co_return co_await job;
}

QCoro::Task<bool> PaperIntake::insertPaper(PaperInput paper)
{
    auto job = insertPapers({std::move(paper)});
    const QList<bool> stored = co_await job;
    co_return stored.value(0, false);
}

QCoro::Task<QList<bool>> PaperIntake::insertPapers(QList<PaperInput> papers)
{
    CoreDataStack *stack = CoreDataStack::instance();
    auto job = stack->run([stack, papers](SQLite::Database &db) {
        Stored stored;
        stored.flags.reserve(papers.size());
        SQLite::Statement exists(db, "SELECT 1 FROM papers WHERE id = ?");
        SQLite::Statement insert(db, "INSERT OR REPLACE INTO papers (id, journal, title, author, date, abstract, "
                                     "isRead, link, tier, fdate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // Immediate: the write lock is taken before the first read, so a second
        // instance storing at the same time waits rather than fails.
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        foldedkeys::foldPending(db); // papers another tool stored or changed
        qint64 lastId = stack->m_lastPaperId;
        for (const PaperInput &p : papers) {
            const QString title = feed::cleanTitle(p.title);
            if (title.isEmpty() || foldedkeys::isDuplicate(db, title, p.journal)) {
                stored.flags.append(false);
                continue;
            }
            const std::optional<QDate> date = feed::parsePaperDate(p.date);
            // The id is the time of storing in milliseconds; the next free one when
            // that is taken.
            qint64 id = std::max(nowMs(), lastId + 1);
            for (;; ++id) {
                exists.reset();
                exists.bind(1, std::to_string(id));
                if (!exists.executeStep())
                    break;
            }
            lastId = id;
            insert.reset();
            insert.bind(1, std::to_string(id));
            insert.bind(2, p.journal.toStdString());
            insert.bind(3, title.toStdString());
            insert.bind(4, p.author.toStdString());
            insert.bind(5, p.date.toStdString());
            insert.bind(6, p.abstract.toStdString());
            insert.bind(7, static_cast<int64_t>(p.isRead));
            insert.bind(8, p.link.toStdString());
            insert.bind(9, p.tier.toStdString());
            if (date)
                insert.bind(10, feed::fdateText(*date).toStdString());
            else
                insert.bind(10);
            insert.exec();
            watch::paperStored(db, QString::number(id), title, p.abstract);
            foldedkeys::setKeys(db, QString::number(id), title, p.journal);
            stored.flags.append(true);
            stored.ids.append(QString::number(id));
        }
        tx.commit();
        stack->m_lastPaperId = lastId; // only once the rows are really there
        return stored;
    });
    Stored result = co_await job;
    const QList<bool> &stored = result.flags;
    stack->announce(PaperChange::of(std::move(result.ids)));
    for (qsizetype i = 0; i < papers.size(); ++i)
        if (stored[i] && !feed::parsePaperDate(papers[i].date))
            console::line(QStringLiteral("Invalid date format for journal ") + papers[i].journal +
                    QStringLiteral(" and date ") + papers[i].date);
    co_return stored;
}

} // namespace qm
