// The journal hash picks the card gradient and the timeline dot colour; it must be
// the same for one name in every run of the program.
#include "store/journal_hash.h"

#include <QProcess>
#include <QTest>

using namespace qm;

namespace {
const QStringList kJournals = {
    QStringLiteral("JPE Just Accepted"), QStringLiteral("AER Forthcoming"), QStringLiteral("JUE in Press"),
    QStringLiteral("QJE Advance"), QString::fromUtf8("\xC3\x89" "conomie Appliqu" "\xC3\xA9" "e"), QString(),
};

// Child mode: print "name<TAB>hash" for every journal and exit.
int printHashes()
{
    QTextStream out(stdout);
    for (const QString &j : kJournals)
        out << j << '\t' << journalHash(j) << '\n';
    return 0;
}
} // namespace

class TestJournalHash : public QObject {
    Q_OBJECT
private slots:
    void knownValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("hash");
        QTest::addColumn<int>("gradient");
        QTest::addColumn<int>("dot");
        // The first three are the published FNV-1a 32-bit test vectors; the rest were
        // computed with an independent implementation over the UTF-16 code units.
        QTest::newRow("empty") << QString() << 0x811C9DC5u << 7 << 1;
        QTest::newRow("a") << QStringLiteral("a") << 0xE40C292Cu << 7 << 2;
        QTest::newRow("foobar") << QStringLiteral("foobar") << 0xBF9CF968u << 7 << 3;
        QTest::newRow("JPE") << QStringLiteral("JPE Just Accepted") << 0x47176D91u << 3 << 8;
        QTest::newRow("AER") << QStringLiteral("AER Forthcoming") << 0xA850A52Bu << 0 << 14;
        QTest::newRow("JUE") << QStringLiteral("JUE in Press") << 0xF7AC12E9u << 1 << 7;
        QTest::newRow("QJE") << QStringLiteral("QJE Advance") << 0x2C7C691Fu << 4 << 15;
        QTest::newRow("non-ASCII") << QString::fromUtf8("\xC3\x89" "conomie Appliqu" "\xC3\xA9" "e") << 0x554BA9FAu << 6 << 1;
    }
    void knownValues()
    {
        QFETCH(QString, name);
        QFETCH(quint32, hash);
        QFETCH(int, gradient);
        QFETCH(int, dot);
        QCOMPARE(journalHash(name), hash);
        QCOMPARE(journalGradientIndex(name), gradient);
        QCOMPARE(journalColorIndex(name), dot);
    }

    void colourTables()
    {
        // "AER Forthcoming" -> gradient 0 and dot 14; "JPE Just Accepted" -> gradient 3 and dot 8.
        const JournalGradient aer = colorGradientForJournal(QStringLiteral("AER Forthcoming"));
        QCOMPARE(aer.from.rgb(), QColor::fromRgba(0xFFFFA29B).rgb());
        QCOMPARE(aer.to.rgb(), QColor::fromRgba(0xFFD4FFFB).rgb());
        QCOMPARE(aer.from.alpha(), qRound(0.9 * 255));
        QCOMPARE(aer.to.alpha(), qRound(0.9 * 255));
        QCOMPARE(colorForJournal(QStringLiteral("AER Forthcoming")).rgba(), 0xFFFFC107u);

        const JournalGradient jpe = colorGradientForJournal(QStringLiteral("JPE Just Accepted"));
        QCOMPARE(jpe.from.rgb(), QColor::fromRgba(0xFF8DCCFF).rgb());
        QCOMPARE(jpe.to.rgb(), QColor::fromRgba(0xFFFFC107).rgb());
        QCOMPARE(colorForJournal(QStringLiteral("JPE Just Accepted")).rgba(), 0xFF00BCD4u);
        QCOMPARE(JournalColors::dotColor(QStringLiteral("QJE Advance")).rgba(), 0xFF03ACFAu);
    }

    // Two separate runs of the program, with different Qt hash seeds, give the same
    // values, and the same values as this process.
    void sameInSeparateProcesses()
    {
        QStringList outputs;
        for (const char *seed : {"1", "987654321"}) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QM_JOURNAL_HASH_CHILD"), QStringLiteral("1"));
            env.insert(QStringLiteral("QT_HASH_SEED"), QString::fromLatin1(seed));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForFinished(30000));
            QCOMPARE(child.exitCode(), 0);
            outputs << QString::fromUtf8(child.readAllStandardOutput());
        }
        QCOMPARE(outputs[0], outputs[1]);
        const QStringList lines = outputs[0].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), kJournals.size()); // the empty name prints an empty first field
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(QLatin1Char('\t'));
            QCOMPARE(fields.size(), 2);
            QCOMPARE(fields[0], kJournals[i]);
            QCOMPARE(fields[1].toUInt(), journalHash(kJournals[i]));
        }
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QM_JOURNAL_HASH_CHILD"))
        return printHashes();
    QCoreApplication app(argc, argv);
    TestJournalHash test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_journal_hash.moc"
