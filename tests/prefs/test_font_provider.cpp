// The font provider: every offered family is found and drawn in its own face; a
// missing family falls back to the default font with one console line.
#include "prefs/font_provider.h"
#include "prefs/reading_options.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace {
QStringList g_lines;
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_lines.append(message);
}

// The text drawn in `family` as pixels, to tell faces apart.
QImage render(const QString &family, const QString &text)
{
    QImage image(360, 48, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(family);
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}
} // namespace

class TestFontProvider : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Finding the files loads nothing; asking for a family loads its faces only.
        const int found = qm::indexFonts();
        QVERIFY2(found > 0, "no font files found: run scripts/fetch-fonts");
        QCOMPARE(qm::loadedFontFaces(), 0);
        const QString raleway = qm::FontProvider::instance()->family(QStringLiteral("Raleway"));
        QVERIFY(raleway.startsWith(QStringLiteral("Raleway")));
        QCOMPARE(qm::loadedFontFaces(), 2); // regular and bold
        qm::FontProvider::instance()->family(QStringLiteral("Raleway"));
        QCOMPARE(qm::loadedFontFaces(), 2);

        QElapsedTimer timer;
        timer.start();
        const int faces = qm::loadFonts();
        qInfo() << "loaded" << faces << "faces in" << timer.elapsed() << "ms from" << qm::fontDirectories();
        QCOMPARE(faces, found);
        QCOMPARE(qm::loadFonts(), faces); // once only
    }

    void offeredFamiliesAreAvailable_data()
    {
        QTest::addColumn<QString>("family");
        for (const QString &f : qm::reading::fontFamilies())
            QTest::newRow(qPrintable(f)) << f;
    }
    void offeredFamiliesAreAvailable()
    {
        QFETCH(QString, family);
        qm::FontProvider *provider = qm::FontProvider::instance();
        QVERIFY2(provider->isAvailable(family), qPrintable(family + " is not installed"));
        const QString installed = provider->family(family);
        QVERIFY(installed.startsWith(family)); // web fonts may name an instance: "Raleway Thin"
        QFont font(installed);
        QCOMPARE(QFontInfo(font).family(), installed); // no substitute face
        QVERIFY(!QFontInfo(font).bold());
        font.setWeight(QFont::Bold);
        QVERIFY2(QFontInfo(font).bold(), "a bold face for titles and bionic runs");
    }

    void familiesLookDifferent()
    {
        // Each offered family is drawn with its own outlines, not a shared fallback.
        const QString sample = QStringLiteral("Ragged fig 0123");
        QHash<QByteArray, QString> seen;
        for (const QString &f : qm::reading::fontFamilies()) {
            const QImage image = render(qm::FontProvider::instance()->family(f), sample);
            const QByteArray key = QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
            QVERIFY2(!seen.contains(key), qPrintable(f + " draws like " + seen.value(key)));
            seen.insert(key, f);
        }
    }

    void missingFamilyFallsBackOnce()
    {
        g_lines.clear();
        qInstallMessageHandler(capture);
        qm::FontProvider *provider = qm::FontProvider::instance();
        const QString fallback = provider->family(QStringLiteral("No Such Family 42"));
        provider->family(QStringLiteral("No Such Family 42"));
        qInstallMessageHandler(nullptr);
        QCOMPARE(fallback, QGuiApplication::font().family());
        QCOMPARE(g_lines, QStringList{QStringLiteral("Font family not available, using the default font: No Such Family 42")});
        QVERIFY(!provider->isAvailable(QString()));
    }

    void directoryFromTheEnvironmentComesFirst()
    {
        const QString dir = QDir::tempPath();
        qputenv("QUILLMERE_FONT_DIR", (dir + ":/no/such/dir").toUtf8());
        const QStringList dirs = qm::fontDirectories();
        qunsetenv("QUILLMERE_FONT_DIR");
        QVERIFY(!dirs.isEmpty());
        QCOMPARE(dirs.first(), QDir::cleanPath(dir));
        QVERIFY(!dirs.contains(QStringLiteral("/no/such/dir")));
    }

    void familiesFollowAReindex()
    {
        // A family answered missing (and kept as such) is found once its files are in a
        // font directory and the fonts are indexed again.
        qm::FontProvider *provider = qm::FontProvider::instance();
        const QString name = QStringLiteral("Quillmere Test Face");
        QVERIFY(!provider->isAvailable(name));
        QCOMPARE(provider->family(name), QGuiApplication::font().family());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Any Latin face will do: it is found by its file name.
        QString source;
        QDirIterator it(qm::fontDirectories().first(), {QStringLiteral("*-latin-400-normal.woff2")}, QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        if (it.hasNext())
            source = it.next();
        QVERIFY(!source.isEmpty());
        QVERIFY(QFile::copy(source, dir.filePath(QStringLiteral("quillmere-test-face-latin-400-normal.woff2"))));
        const QStringList declared = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(source));
        QVERIFY(!declared.isEmpty());

        QVERIFY(!provider->isAvailable(name)); // not indexed yet: still missing
        qputenv("QUILLMERE_FONT_DIR", dir.path().toUtf8());
        const int faces = qm::reindexFonts();
        QVERIFY(faces > 0);
        QVERIFY(provider->isAvailable(name));
        QCOMPARE(provider->family(name), declared.first());

        qunsetenv("QUILLMERE_FONT_DIR");
        QVERIFY(dir.remove());
        QCOMPARE(qm::reindexFonts(), faces - 1);
        // Its faces are in the font database for good; the name is still answered,
        // and the offered families are all still found.
        for (const QString &f : qm::reading::fontFamilies())
            QVERIFY2(provider->isAvailable(f), qPrintable(f));
    }
};

QTEST_MAIN(TestFontProvider)
#include "test_font_provider.moc"
