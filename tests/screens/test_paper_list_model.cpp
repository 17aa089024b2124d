// The paper list model: a reload edits only the rows that changed (a view keeps its
// place), a list changed while the edits were worked out is replaced whole, and old
// rows are freed on a worker thread.
#include "await.h"
#include "screens/paper_actions/paper_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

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
