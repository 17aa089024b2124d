// Exports written a page at a time: on a store of many papers (several pages of keys
// and of whole papers, many sharing one base key, Unicode text, ids of different
// lengths) the streamed bytes equal the whole-list formatting of the same papers, to
// memory and to a file; a device that fails part way stops the export and says so.
#include "export/paper_export.h"
#include "export/reference_formats.h"
#include "fakes.h"
#include "store/export_query.h"
#include "store_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using qmtest::awaitTask;
using qmtest::Row;

namespace {

// 2,100 papers: more than one page of keys and five pages of whole papers.
constexpr int kPapers = 2100;

QList<Row> generatedRows()
{
    static const QStringList authors = {
        QStringLiteral("Adam Smith"), QStringLiteral("José Ñúñez and Zoë O'Brien"), QStringLiteral("Smith, Adam"),
        QStringLiteral("Jürgen Groß; Łukasz Wróbel"), QStringLiteral(""), QStringLiteral("李 小龍")};
    static const QStringList titles = {
        QStringLiteral("Labor Markets and Growth"), QStringLiteral("The Labor of Markets"),
        QStringLiteral("Über Märkte: évaluation {des} politiques & 50%"), QStringLiteral("On the Effects of Trade"),
        QStringLiteral("Growth, \"quoted\", and\nlines"), QStringLiteral("=SUM(A1) of labor")};
    QList<Row> rows;
    rows.reserve(kPapers);
    for (int i = 0; i < kPapers; ++i) {
        Row r;
        // Ids of two lengths, stored out of their order: storage order is by length,
        // then text, whatever order the rows went in.
        r.id = i % 7 == 0 ? QString::number(900000000 + kPapers - i) : QString::number(1700000000000LL + (i * 7919LL) % kPapers);
        r.author = authors[i % authors.size()];
        r.title = titles[(i / 3) % titles.size()];
        r.journal = i % 5 == 0 ? QStringLiteral("AER Forthcoming") : QStringLiteral("JPE Just Accepted");
        r.date = i % 11 == 0 ? QStringLiteral("no date") : QStringLiteral("15 Mar 2024");
        if (i % 11 != 0)
            r.fdate = i % 2 ? QStringLiteral("2024-03-15T00:00:00.000") : QStringLiteral("2023-01-02T00:00:00.000");
        r.abstract = QStringLiteral("Abstract %1 — naïve café, {braces} and a tab\there.").arg(i);
        r.link = i % 4 == 0 ? QStringLiteral("https://doi.org/10.1086/%1").arg(i) : QStringLiteral("https://example.org/%1").arg(i);
        r.isRead = i % 10 == 0 ? 2 : i % 3 == 0 ? 1 : 0;
        r.tier = r.isRead == 2 ? QStringLiteral("TF") : QStringLiteral("T5");
        rows << r;
    }
    return rows;
}

// A device that takes `room` bytes and then fails every write.
class FullDevice : public QIODevice {
public:
    explicit FullDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }
    QByteArray taken;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (qint64(taken.size()) + size > m_room) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        taken.append(data, size);
        return size;
    }

private:
    qint64 m_room;
};

} // namespace

class TestStreamedExport : public QObject {
    Q_OBJECT

private slots:
    void streamedBytesEqualTheWholeListFormatting()
    {
        qmtest::FakeServices services;
        qmtest::insertRows(generatedRows());
        const QList<std::pair<QString, qm::ExportRequest>> requests = {
            {QStringLiteral("unread"), {qm::ExportSelection::Unread, {}, false}},
            {QStringLiteral("read"), {qm::ExportSelection::Read, {}, false}},
            {QStringLiteral("favorites"), {qm::ExportSelection::Favorites, {}, false}},
            {QStringLiteral("search"), {qm::ExportSelection::Search, QStringLiteral("labor || märkte"), false}},
            {QStringLiteral("search unread"), {qm::ExportSelection::Search, QStringLiteral("labor || märkte"), true}}};
        const QList<std::pair<QString, qm::ReferenceFormat>> formats = {{QStringLiteral("bibtex"), qm::ReferenceFormat::BibTeX},
                                                                        {QStringLiteral("ris"), qm::ReferenceFormat::Ris},
                                                                        {QStringLiteral("csv"), qm::ReferenceFormat::Csv}};
        QTemporaryDir dir;
        for (const auto &[name, request] : requests) {
            const QList<qm::Paper> whole = awaitTask(qm::ExportQuery::papersForExport(request));
            QVERIFY2(whole.size() > 200, qPrintable(name));
            for (const auto &[formatName, f] : formats) {
                const QString what = name + QLatin1Char(' ') + formatName;
                const QByteArray expected = qm::formatReferences(whole, f).toUtf8();

                const qm::ExportedFile streamed = awaitTask(qm::exportReferences(request, f));
                QVERIFY2(streamed.paperCount == whole.size(), qPrintable(what));
                QVERIFY2(streamed.bytes == expected, qPrintable(what));

                const QString path = dir.filePath(what);
                const qm::StreamedExport toFile = awaitTask(qm::exportReferencesToFile(request, f, path));
                QVERIFY2(toFile.writeError.isEmpty(), qPrintable(what + QStringLiteral(": ") + toFile.writeError));
                QVERIFY2(toFile.paperCount == whole.size(), qPrintable(what));
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QVERIFY2(file.readAll() == expected, qPrintable(what));
            }
        }
    }

    // Many papers of one base key across pages: each keeps the key the whole list gives it.
    void keysSharedAcrossPagesStayUnique()
    {
        qmtest::FakeServices services;
        QList<Row> rows;
        for (int i = 0; i < kPapers; ++i) {
            Row r;
            r.id = QString::number(1700000000000LL + (i * 7919) % kPapers);
            r.author = QStringLiteral("Adam Smith");
            r.title = QStringLiteral("Labor %1").arg(i);
            r.fdate = QStringLiteral("2024-03-15T00:00:00.000");
            rows << r;
        }
        qmtest::insertRows(rows);
        const qm::ExportedFile file = awaitTask(qm::exportReferences({qm::ExportSelection::Unread}, qm::ReferenceFormat::Csv));
        QCOMPARE(file.paperCount, kPapers);
        const QStringList lines = QString::fromUtf8(file.bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), kPapers + 1);
        QStringList keys;
        for (int i = 1; i < lines.size(); ++i)
            keys << lines[i].section(QLatin1Char(','), 0, 0);
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), kPapers);
        // Stored order: the first paper has the bare key, the next ones the suffixes.
        QCOMPARE(keys[0], QStringLiteral("smith2024labor"));
        QCOMPARE(keys[1], QStringLiteral("smith2024labora"));
        QCOMPARE(keys[26], QStringLiteral("smith2024laborz"));
        QCOMPARE(keys[27], QStringLiteral("smith2024laboraa"));
    }

    void aFailingDeviceStopsTheExport()
    {
        qmtest::FakeServices services;
        qmtest::insertRows(generatedRows());
        const qm::ExportRequest request{qm::ExportSelection::Unread, {}, false};
        const QByteArray whole = awaitTask(qm::exportReferences(request, qm::ReferenceFormat::Ris)).bytes;
        FullDevice device(whole.size() / 2);
        const qm::StreamedExport result = awaitTask(qm::streamReferences(request, qm::ReferenceFormat::Ris, &device));
        QCOMPARE(result.writeError, QStringLiteral("No space left on device"));
        QVERIFY(result.paperCount > 0);
        QVERIFY(device.taken.size() <= whole.size() / 2);
        QVERIFY(whole.startsWith(device.taken));
        // Only the pages that were written whole are counted.
        QCOMPARE(device.taken.count("TY  - JOUR"), result.paperCount);
    }

    // A file that cannot be made is reported before anything is read, and the store
    // error of a later read leaves no file behind.
    void aFileIsAllOrNothing()
    {
        qmtest::FakeServices services;
        qmtest::insertRows(generatedRows());
        QTemporaryDir dir;
        const qm::StreamedExport bad = awaitTask(
            qm::exportReferencesToFile({qm::ExportSelection::Read}, qm::ReferenceFormat::Csv, dir.filePath("none/out.csv")));
        QVERIFY(!bad.writeError.isEmpty());
        QCOMPARE(bad.paperCount, 0);

        // A paper row without text in a column every paper has: the read fails part way.
        qmtest::execSql(QStringLiteral("UPDATE papers SET title = NULL WHERE id = (SELECT max(id) FROM papers WHERE isRead = 1)"));
        const QString path = dir.filePath("out.csv");
        bool threw = false;
        try {
            awaitTask(qm::exportReferencesToFile({qm::ExportSelection::Read}, qm::ReferenceFormat::Csv, path));
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestStreamedExport)
#include "test_streamed_export.moc"
