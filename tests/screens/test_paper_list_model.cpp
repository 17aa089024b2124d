// The paper list model: a reload edits only the rows that changed (a view keeps its
// place), a list changed while the edits were worked out is replaced whole, and old
// rows are freed on a worker thread. The edits themselves (listEdits), and the paging
// of a list (PagedList): pages follow on, readings asked for while one is on its way
// are read after it, pages and readings that no longer fit are dropped.
#include "await.h"
#include "screens/paper_actions/paged_list.h"
#include "screens/paper_actions/paper_list_model.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QCoroFuture>
#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>

using namespace qm;

namespace {

QList<Paper> papers(const QString &letters)
{
    // "a b c*": one paper per letter; a star marks a changed title.
    QList<Paper> out;
    for (const QString &token : letters.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        Paper p;
        p.id = token.left(1);
        p.title = token.endsWith(QLatin1Char('*')) ? QStringLiteral("changed ") + p.id : QStringLiteral("title ") + p.id;
        out.append(p);
    }
    return out;
}

QStringList idsOf(const PaperListModel &model)
{
    QStringList out;
    for (const Paper &p : model.papers())
        out << p.id + (p.title.startsWith(QLatin1String("changed")) ? QStringLiteral("*") : QString());
    return out;
}

QStringList tokens(const QString &letters)
{
    return letters.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A list held in memory, read the way the store reads its pages: a reading sees the
// rows as they are when it starts, and answers at once or, while `hold` is set, when
// the test lets it (answer()).
class FakeList {
public:
    QStringList rows; // as papers() reads them: "a b* c"
    bool hold = false;
    bool fail = false; // readings throw
    QList<int> topReads; // the limit of every reading from the top, in order
    int pageReads = 0;   // readings after a cursor

    PagedList::Loader loader()
    {
        return [this](PagedList::Cursor after, int limit) { return read(std::move(after), limit); };
    }
    int held() const { return int(m_gates.size()); }
    // Lets the oldest reading held answer.
    void answer()
    {
        QVERIFY(!m_gates.isEmpty());
        m_gates.takeFirst()->finish();
    }

private:
    QCoro::Task<PagedList::Page> read(PagedList::Cursor after, int limit)
    {
        const int start = after.key ? int(after.key->rowId) : 0;
        if (after.atStart())
            topReads.append(limit);
        else
            ++pageReads;
        const QStringList slice = rows.mid(start, limit);
        PagedList::Page page;
        page.papers = papers(slice.join(QLatin1Char(' ')));
        page.next.key = PaperPages::CardKey{{}, {}, start + slice.size()};
        page.atEnd = slice.size() < limit;
        const bool failing = fail;
        if (hold) {
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            m_gates.append(gate);
            QFuture<void> answered = gate->future();
            co_await answered;
        }
        if (failing)
            throw std::runtime_error("the store is away");
        co_return page;
    }

    QList<std::shared_ptr<QPromise<void>>> m_gates;
};

struct Probe {
    std::atomic<QThread *> *diedOn = nullptr;
    ~Probe()
    {
        if (diedOn)
            diedOn->store(QThread::currentThread());
    }
};

} // namespace

class TestPaperListModel : public QObject {
    Q_OBJECT
private slots:
    void updateEditsOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("kept"); // rows whose persistent index survives
        QTest::newRow("same") << "a b c d" << "a b c d" << 4;
        QTest::newRow("one gone") << "a b c d" << "a c d" << 3;
        QTest::newRow("one new in the middle") << "a b d" << "a b c d" << 3;
        QTest::newRow("one changed") << "a b c" << "a b* c" << 3;
        QTest::newRow("new at both ends") << "b c" << "a b c d" << 2;
        QTest::newRow("all gone") << "a b c" << "" << 0;
        QTest::newRow("from nothing") << "" << "a b" << 0;
        QTest::newRow("moved") << "a b c d" << "a c d b" << 2;
        QTest::newRow("reversed") << "a b c" << "c b a" << 1;
        QTest::newRow("mixed") << "a b c d e" << "x b d* f e" << 3;
    }
    void updateEditsOnlyWhatChanged()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, kept);
        PaperListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setPapers(papers(from));
        QList<QPair<QPersistentModelIndex, QString>> before;
        for (int row = 0; row < model.rowCount(); ++row)
            before.append({QPersistentModelIndex(model.index(row)), model.papers().at(row).id});
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        qmtest::wait(model.update(papers(to)));
        QCOMPARE(resets.count(), 0);
        QStringList expected = to.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QCOMPARE(idsOf(model), expected);
        QCOMPARE(model.count(), expected.size());
        int survived = 0;
        for (const auto &[index, id] : before) {
            if (!index.isValid())
                continue;
            ++survived;
            // A surviving row still shows its own paper.
            QCOMPARE(index.data(PaperListModel::IdRole).toString(), id);
        }
        QCOMPARE(survived, kept);
    }

    // A row taken out while the edits are worked out (a list long enough that they
    // take a while): the new list is put in whole.
    void updateAfterAConcurrentChangeReplacesTheList()
    {
        QList<Paper> many;
        for (int i = 0; i < 50000; ++i) {
            Paper p;
            p.id = QString::number(i);
            p.title = QStringLiteral("title");
            many.append(p);
        }
        PaperListModel model;
        model.setPapers(many);
        QList<Paper> longer = many;
        longer.append(papers("x"));
        auto task = model.update(longer);
        QVERIFY(model.removeAt(1));
        qmtest::wait(std::move(task));
        QCOMPARE(model.count(), 50001);
        QCOMPARE(model.papers().at(1).id, QStringLiteral("1"));
        QCOMPARE(model.papers().last().id, QStringLiteral("x"));
    }

    // The model gone before the edits are ready: nothing happens.
    void updateOutlivedByTheModel()
    {
        auto *model = new PaperListModel;
        model->setPapers(papers("a b"));
        auto task = model->update(papers("b c"));
        delete model;
        qmtest::wait(std::move(task));
    }

    // A list read in pages: the view's fetchMore asks the owner only while there is
    // more; an abstract read on expanding outlives a reload of the rows without it,
    // and goes with a new list; watch marks follow the ids they were given.
    void pagesAbstractsAndWatchMarks()
    {
        PaperListModel model;
        QAbstractItemModelTester tester(&model);
        QSignalSpy wanted(&model, &PaperListModel::moreWanted);
        model.setPapers(papers("a b c"));
        QVERIFY(!model.canFetchMore({}));
        model.fetchMore({});
        QCOMPARE(wanted.count(), 0);
        model.setHasMore(true);
        QVERIFY(model.canFetchMore({}));
        model.fetchMore({});
        QCOMPARE(wanted.count(), 1);
        model.addWatched({QStringLiteral("d")});
        model.append(papers("d e"));
        QCOMPARE(idsOf(model), (QStringList{"a", "b", "c", "d", "e"}));

        const int abstractRole = PaperListModel::AbstractRole;
        const int watchedRole = PaperListModel::WatchedRole;
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setAbstract(QStringLiteral("b"), QStringLiteral("The abstract of b."));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(model.data(model.index(1), abstractRole).toString(), QStringLiteral("The abstract of b."));
        QCOMPARE(model.get(1).value(QStringLiteral("abstract")).toString(), QStringLiteral("The abstract of b."));
        qmtest::wait(model.update(papers("a b* c d e")));
        QCOMPARE(model.data(model.index(1), abstractRole).toString(), QStringLiteral("The abstract of b."));
        QVERIFY(model.data(model.index(3), watchedRole).toBool());
        QVERIFY(!model.data(model.index(4), watchedRole).toBool());
        model.setWatched({QStringLiteral("e")});
        QVERIFY(!model.data(model.index(3), watchedRole).toBool());
        QVERIFY(model.data(model.index(4), watchedRole).toBool());
        model.setPapers(papers("b"));
        QCOMPARE(model.data(model.index(0), abstractRole).toString(), QString());
    }

    // The edits from one list to another, applied one after the other to the old
    // list, give the new one; rows whose id stays are never taken out and put back;
    // neighbouring rows of one kind make one edit.
    void listEditsTurnOneListIntoTheOther_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("kept");  // rows of the old list still there
        QTest::addColumn<int>("edits"); // how many edits it takes
        QTest::newRow("same") << "a b c d" << "a b c d" << 4 << 0;
        QTest::newRow("one gone") << "a b c d" << "a c d" << 3 << 1;
        QTest::newRow("a run gone") << "a b c d e" << "a e" << 2 << 1;
        QTest::newRow("one new in the middle") << "a b d" << "a b c d" << 3 << 1;
        QTest::newRow("a run new at the end") << "a b" << "a b c d e" << 2 << 1;
        QTest::newRow("two changed side by side") << "a b c d" << "a b* c* d" << 4 << 1;
        QTest::newRow("new at both ends") << "b c" << "a b c d" << 2 << 2;
        QTest::newRow("all gone") << "a b c" << "" << 0 << 1;
        QTest::newRow("from nothing") << "" << "a b" << 0 << 1;
        QTest::newRow("nothing to nothing") << "" << "" << 0 << 0;
        QTest::newRow("moved down") << "a b c d" << "a c d b" << 2 << 2;
        QTest::newRow("reversed") << "a b c" << "c b a" << 1 << 2;
        QTest::newRow("all new") << "a b" << "x y z" << 0 << 2;
        QTest::newRow("mixed") << "a b c d e" << "x b d* f e" << 3 << 5;
        QTest::newRow("an id twice in the new list") << "a b" << "a a b" << 2 << 1;
        QTest::newRow("an id twice in the old list") << "a a b" << "a b" << 2 << 1;
    }
    void listEditsTurnOneListIntoTheOther()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, kept);
        QFETCH(int, edits);
        const QList<Paper> before = papers(from);
        const QList<Paper> after = papers(to);
        const QList<ListEdit> result =
            listEdits(std::span<const Paper>(before.constData(), size_t(before.size())),
                      std::span<const Paper>(after.constData(), size_t(after.size())),
                      [](const Paper &p) -> const QString & { return p.id; }, std::equal_to<Paper>());
        // The list as a view holds it: each row with the old row it is, or -1 when new.
        struct Shown {
            Paper paper;
            int origin;
        };
        QList<Shown> list;
        for (int i = 0; i < before.size(); ++i)
            list.append({before.at(i), i});
        for (const ListEdit &edit : result) {
            QVERIFY(edit.count > 0);
            QVERIFY(edit.row >= 0);
            switch (edit.kind) {
            case ListEdit::Remove:
                QVERIFY(edit.row + edit.count <= list.size());
                list.remove(edit.row, edit.count);
                break;
            case ListEdit::Insert:
                QVERIFY(edit.row <= list.size());
                QVERIFY(edit.row + edit.count <= after.size());
                for (int i = 0; i < edit.count; ++i)
                    list.insert(edit.row + i, Shown{after.at(edit.row + i), -1});
                break;
            case ListEdit::Change:
                QVERIFY(edit.row + edit.count <= list.size());
                QVERIFY(edit.row + edit.count <= after.size());
                for (int i = edit.row; i < edit.row + edit.count; ++i) {
                    QCOMPARE(list.at(i).paper.id, after.at(i).id); // a change keeps the row's paper
                    QVERIFY(!(list.at(i).paper == after.at(i)));   // and is one
                    list[i].paper = after.at(i);
                }
                break;
            }
        }
        QList<Paper> shown;
        int survived = 0;
        for (const Shown &row : list) {
            shown.append(row.paper);
            if (row.origin >= 0) {
                ++survived;
                QCOMPARE(before.at(row.origin).id, row.paper.id);
            }
        }
        QCOMPARE(shown, after);
        QCOMPARE(survived, kept);
        QCOMPARE(int(result.size()), edits);
    }

    // Pages follow on from where the rows end, a page asked for while one is on its
    // way comes after it, and nothing is read past the end. Two readings asked for at
    // once make one; a reading of the list shown reads as many rows as are loaded and
    // edits them in place; another list starts with its first screenful.
    void pagedListReadsPagesAndReadsAgainInPlace()
    {
        FakeList store;
        store.rows = tokens("a b c d e f g h");
        PaperListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        PagedList pages(3, 2, PagedList::hooksFor(&model));
        QSignalSpy reloaded(&pages, &PagedList::reloaded);
        QSignalSpy loaded(&pages, &PagedList::hasLoadedChanged);
        QVERIFY(!pages.isStarted());
        pages.reload(QStringLiteral("L"), store.loader());
        pages.reload(QStringLiteral("L"), store.loader());
        QVERIFY(pages.isStarted());
        QVERIFY(!pages.hasLoaded());
        QVERIFY(reloaded.wait());
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(store.topReads, QList<int>{3});
        QCOMPARE(idsOf(model), tokens("a b c"));
        QVERIFY(model.canFetchMore({}));
        QCOMPARE(pages.list(), QStringLiteral("L"));

        store.hold = true;
        pages.loadMore();
        QTRY_COMPARE(store.held(), 1);
        pages.loadMore(); // while the first page is on its way
        QCoreApplication::processEvents();
        QCOMPARE(store.pageReads, 1);
        store.hold = false;
        store.answer();
        QTRY_COMPARE(idsOf(model), tokens("a b c d e f g"));
        QCOMPARE(store.pageReads, 2);
        pages.loadMore();
        QTRY_VERIFY(pages.atEnd());
        QCOMPARE(idsOf(model), tokens("a b c d e f g h"));
        QVERIFY(!model.canFetchMore({}));
        pages.loadMore();
        QCoreApplication::processEvents();
        QCOMPARE(store.pageReads, 3);

        // In place: the rows that stay keep their place and identity. The whole list
        // was loaded, so a page more is read: rows that came at its end show too.
        const QPersistentModelIndex a(model.index(0));
        const QPersistentModelIndex h(model.index(7));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        store.rows = tokens("a c* d e f g h i j k l");
        pages.reload(QStringLiteral("L"), store.loader());
        QVERIFY(reloaded.wait());
        QCOMPARE(store.topReads.last(), 8 + 2);
        QCOMPARE(idsOf(model), tokens("a c* d e f g h i j k"));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(a.row(), 0);
        QCOMPARE(h.row(), 6);
        QCOMPARE(h.data(PaperListModel::IdRole).toString(), QStringLiteral("h"));
        // Not at the end: a reading in place reads only as many rows as are loaded.
        QVERIFY(!pages.atEnd());
        pages.reload(QStringLiteral("L"), store.loader());
        QVERIFY(reloaded.wait());
        QCOMPARE(store.topReads.last(), 10);
        pages.loadMore();
        QTRY_COMPARE(idsOf(model), tokens("a c* d e f g h i j k l"));

        // Another list: its first screenful, in place of the rows.
        FakeList other;
        other.rows = tokens("x y z w");
        pages.reload(QStringLiteral("M"), other.loader());
        QVERIFY(reloaded.wait());
        QCOMPARE(other.topReads, QList<int>{3});
        QCOMPARE(idsOf(model), tokens("x y z"));
        QCOMPARE(pages.list(), QStringLiteral("M"));
        QCOMPARE(loaded.count(), 1);
    }

    // Papers change while the list is being read again: each change asks for the
    // list again, the reading on its way (which started before the changes) is
    // followed by one more reading, and the rows end as the store holds them, edited
    // in place.
    void changesWhileAReadingIsOnItsWayAreReadAfterIt()
    {
        FakeList store;
        store.rows = tokens("a b c d");
        PaperListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        PagedList pages(10, 10, PagedList::hooksFor(&model));
        QSignalSpy reloaded(&pages, &PagedList::reloaded);
        pages.reload(QStringLiteral("L"), store.loader());
        QVERIFY(reloaded.wait());
        const QPersistentModelIndex d(model.index(3));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        store.hold = true;
        pages.reload(QStringLiteral("L"), store.loader());
        QTRY_COMPARE(store.held(), 1);
        // Meanwhile b is read elsewhere and d changes, then two papers come in.
        store.rows = tokens("a c d*");
        pages.reload(QStringLiteral("L"), store.loader());
        store.rows = tokens("a c d* e f");
        pages.reload(QStringLiteral("L"), store.loader());
        QCoreApplication::processEvents();
        QCOMPARE(store.held(), 1); // one reading at a time
        QVERIFY(pages.isReloading());

        store.answer(); // the reading from before the changes
        QTRY_COMPARE(store.held(), 1); // then one more for both changes
        QCOMPARE(store.topReads.size(), 3);
        store.answer();
        QTRY_VERIFY(!pages.isReloading());
        QCOMPARE(idsOf(model), tokens("a c d* e f"));
        QCOMPARE(store.topReads.size(), 3);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(d.row(), 2);
        QCOMPARE(d.data(PaperListModel::IdRole).toString(), QStringLiteral("d"));
    }

    // Another list asked for while a reading is on its way (another tier picked): the
    // reading's answer is never shown.
    void aReadingOfAListNoLongerWantedIsDropped()
    {
        FakeList first;
        first.rows = tokens("a b c");
        first.hold = true;
        FakeList second;
        second.rows = tokens("x y");
        PaperListModel model;
        PagedList pages(10, 10, PagedList::hooksFor(&model));
        QSignalSpy reloaded(&pages, &PagedList::reloaded);
        QSignalSpy counts(&model, &PaperListModel::countChanged);
        pages.reload(QStringLiteral("A"), first.loader());
        QTRY_COMPARE(first.held(), 1);
        pages.reload(QStringLiteral("B"), second.loader());
        first.answer();
        QVERIFY(reloaded.wait());
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(idsOf(model), tokens("x y"));
        QCOMPARE(counts.count(), 1); // never the rows of A
        QCOMPARE(pages.list(), QStringLiteral("B"));
        QCOMPARE(second.topReads, QList<int>{10});
    }

    // A page on its way when the list is asked for again (a change) may not follow
    // the new rows: it is dropped and asked for again after the reading.
    void aPageOnItsWayWhenTheListIsReadAgainIsAskedAgain()
    {
        FakeList store;
        store.rows = tokens("a b c d e f g");
        PaperListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        PagedList pages(3, 2, PagedList::hooksFor(&model));
        QSignalSpy reloaded(&pages, &PagedList::reloaded);
        pages.reload(QStringLiteral("L"), store.loader());
        QVERIFY(reloaded.wait());
        store.hold = true;
        pages.loadMore(); // d e
        QTRY_COMPARE(store.held(), 1);
        store.rows = tokens("a c d e f g"); // b read elsewhere
        pages.reload(QStringLiteral("L"), store.loader());
        QTRY_COMPARE(store.held(), 2);
        store.hold = false;
        store.answer(); // the page read before the change
        store.answer(); // the reading from the top
        QTRY_COMPARE(idsOf(model), tokens("a c d e f"));
        QCOMPARE(store.pageReads, 2);
        QCOMPARE(store.topReads, (QList<int>{3, 3}));
        QCoreApplication::processEvents();
        QCOMPARE(idsOf(model), tokens("a c d e f"));
    }

    // A reading or a page that fails leaves the rows as they were and is not tried
    // again by itself; the next request reads again. A first reading that fails
    // leaves the list unstarted.
    void failedReadingsKeepTheRows()
    {
        FakeList store;
        store.rows = tokens("a b c d");
        PaperListModel model;
        PagedList pages(2, 2, PagedList::hooksFor(&model));
        QSignalSpy reloaded(&pages, &PagedList::reloaded);
        pages.reload(QStringLiteral("L"), store.loader());
        QVERIFY(reloaded.wait());

        store.fail = true;
        store.rows = tokens("x");
        QTest::ignoreMessage(QtWarningMsg, "Loading the papers failed: the store is away");
        pages.reload(QStringLiteral("L"), store.loader());
        QTRY_VERIFY(!pages.isReloading());
        QCOMPARE(idsOf(model), tokens("a b"));
        QVERIFY(pages.hasLoaded());
        QCOMPARE(reloaded.count(), 1);

        store.rows = tokens("a b c d");
        QTest::ignoreMessage(QtWarningMsg, "Loading more papers failed: the store is away");
        pages.loadMore();
        QTRY_COMPARE(store.pageReads, 1);
        QCoreApplication::processEvents();
        QCOMPARE(store.pageReads, 1);
        QCOMPARE(idsOf(model), tokens("a b"));
        store.fail = false;
        pages.loadMore();
        QTRY_COMPARE(idsOf(model), tokens("a b c d"));

        FakeList away;
        away.fail = true;
        PaperListModel empty;
        PagedList unread(2, 2, PagedList::hooksFor(&empty));
        QTest::ignoreMessage(QtWarningMsg, "Loading the papers failed: the store is away");
        unread.reload(QStringLiteral("L"), away.loader());
        QTRY_COMPARE(away.topReads.size(), 1);
        QTRY_VERIFY(!unread.isReloading());
        QVERIFY(!unread.isStarted());
        QVERIFY(!unread.hasLoaded());
    }

    // The list gone (its screen closed) while a reading is on its way: the answer
    // touches nothing.
    void aListGoneBeforeItsReadingAnswers()
    {
        FakeList store;
        store.rows = tokens("a b");
        store.hold = true;
        PaperListModel model;
        auto *pages = new PagedList(10, 10, PagedList::hooksFor(&model));
        pages->reload(QStringLiteral("L"), store.loader());
        QTRY_COMPARE(store.held(), 1);
        delete pages;
        store.answer();
        QTest::qWait(20);
        QCOMPARE(model.count(), 0);
    }

    void oldRowsAreFreedOnAWorker()
    {
        std::atomic<QThread *> diedOn{nullptr};
        QList<Probe> probes(1);
        probes[0].diedOn = &diedOn;
        releaseInBackground(std::move(probes));
        QTRY_VERIFY(diedOn.load() != nullptr);
        QVERIFY(diedOn.load() != QThread::currentThread());
    }
};

QTEST_GUILESS_MAIN(TestPaperListModel)
#include "test_paper_list_model.moc"
