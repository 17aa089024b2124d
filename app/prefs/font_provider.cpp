#include "prefs/font_provider.h"
#include "prefs/reading_options.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcFonts, "quillmere.fonts", QtInfoMsg) // the loading line only on demand

namespace qm {

namespace {

// Web-font packages hold one file per subset, weight and style; the reader needs the
// Latin faces in normal style (bold titles and bionic runs use the 700 face).
const QRegularExpression &webFontFile()
{
    static const QRegularExpression re(QStringLiteral("(?:^|/)([a-z0-9-]+)-latin-(\\d{3})-normal\\.(woff2|woff|ttf|otf)$"));
    return re;
}

// Web-font files of families cut from variable fonts often declare a family name of
// an instance ("Raleway Thin", "DM Sans 9pt"). They are found by the family's file
// name ("raleway", "dm-sans") instead: slug -> family name the files registered.
QHash<QString, QString> &webFamilies()
{
    static QHash<QString, QString> families;
    return families;
}

QString slugOf(const QString &family)
{
    return family.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

void addCandidate(QStringList &dirs, const QString &path)
{
    if (path.isEmpty())
        return;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir() && !dirs.contains(clean))
        dirs.append(clean);
}

// The nearest third_party/fonts in `start` or one of its ancestors.
void addFromAncestors(QStringList &dirs, const QString &start, int levels)
{
    QDir dir(start);
    for (int i = 0; i <= levels; ++i) {
        if (dir.exists(QStringLiteral("third_party/fonts"))) {
            addCandidate(dirs, dir.filePath(QStringLiteral("third_party/fonts")));
            return;
        }
        if (!dir.cdUp())
            return;
    }
}

} // namespace

QStringList fontDirectories()
{
    QStringList dirs;
    for (const QString &p : qEnvironmentVariable("QUILLMERE_FONT_DIR").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        addCandidate(dirs, p);
    if (QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        addFromAncestors(dirs, appDir, 4);
        addCandidate(dirs, appDir + QStringLiteral("/../share/quillmere/fonts"));
    }
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::AppDataLocation))
        addCandidate(dirs, data + QStringLiteral("/fonts"));
    return dirs;
}

namespace {

// The font files found in the font directories, per family slug: the best format of
// each 400 and 700 face. Only file names are read here; the faces themselves are
// added to the font database when a family is first asked for (adding the 30-odd
// faces up front held up the first frame).
struct FontIndex {
    QHash<QString, QStringList> files; // slug -> font files
    QSet<QString> loadedSlugs;
    int faceFiles = 0;
    int loadedFaces = 0;
};

FontIndex &theFontIndex()
{
    static FontIndex index;
    return index;
}

bool g_indexBuilt = false;

// What installedFamily() answered per name (empty: missing). Asking fontconfig costs
// about a millisecond and screens ask in bindings, so answers are kept until the
// faces on offer change: a re-index, or faces added to the font database.
QHash<QString, QString> &familyCache()
{
    static QHash<QString, QString> cache;
    return cache;
}

FontIndex &fontIndex()
{
    FontIndex &index = theFontIndex();
    if (g_indexBuilt)
        return index;
    g_indexBuilt = true;
    familyCache().clear();
    QElapsedTimer timer;
    timer.start();
    QSet<QString> seenFaces; // file base name without the extension
    for (const QString &dir : fontDirectories()) {
        QStringList files;
        QDirIterator it(dir, {QStringLiteral("*.woff2"), QStringLiteral("*.woff"), QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                        QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext())
            files.append(it.next());
        files.sort(); // woff sorts before woff2: prefer woff2 by walking backwards
        for (auto f = files.crbegin(); f != files.crend(); ++f) {
            const QRegularExpressionMatch m = webFontFile().match(*f);
            if (!m.hasMatch())
                continue;
            const int weight = m.captured(2).toInt();
            if (weight != 400 && weight != 700)
                continue;
            const QString face = QFileInfo(*f).completeBaseName();
            if (seenFaces.contains(face))
                continue;
            seenFaces.insert(face);
            QStringList &slugFiles = index.files[m.captured(1)];
            // The regular face first: its family name is the one the files declare.
            if (weight == 400)
                slugFiles.prepend(*f);
            else
                slugFiles.append(*f);
            ++index.faceFiles;
        }
    }
    qCDebug(lcFonts).noquote() << "Indexed" << index.faceFiles << "font faces from"
                               << fontDirectories().join(QLatin1Char(':')) << "in" << timer.elapsed() << "ms";
    return index;
}

// Adds the faces of one family to the font database, once.
void loadSlug(const QString &slug)
{
    FontIndex &index = fontIndex();
    if (index.loadedSlugs.contains(slug))
        return;
    index.loadedSlugs.insert(slug);
    for (const QString &file : index.files.value(slug)) {
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty()) {
            qCWarning(lcFonts).noquote() << QStringLiteral("Could not load font file: ") + file;
            continue;
        }
        if (!webFamilies().contains(slug))
            webFamilies().insert(slug, families.first());
        ++index.loadedFaces;
    }
    // A face just added may be the installed family of another name.
    familyCache().clear();
}

} // namespace

int indexFonts()
{
    return fontIndex().faceFiles;
}

int reindexFonts()
{
    FontIndex &index = theFontIndex();
    // Faces already in the font database stay there (it cannot take them back one
    // family at a time): their families are not loaded again.
    index.files.clear();
    index.faceFiles = 0;
    g_indexBuilt = false;
    return fontIndex().faceFiles;
}

int loadedFontFaces()
{
    return fontIndex().loadedFaces;
}

int loadFonts()
{
    static int loaded = -1;
    if (loaded >= 0)
        return loaded;
    QElapsedTimer timer;
    timer.start();
    FontIndex &index = fontIndex();
    for (auto it = index.files.cbegin(); it != index.files.cend(); ++it)
        loadSlug(it.key());
    loaded = index.loadedFaces;
    qCDebug(lcFonts) << "Loaded" << loaded << "font faces in" << timer.elapsed() << "ms";
    return loaded;
}

FontProvider::FontProvider(QObject *parent)
    : QObject(parent)
{
}

FontProvider *FontProvider::instance()
{
    static FontProvider *provider = new FontProvider(); // lives until the program ends
    return provider;
}

FontProvider *FontProvider::create(QQmlEngine *, QJSEngine *)
{
    indexFonts();
    FontProvider *provider = instance();
    QJSEngine::setObjectOwnership(provider, QJSEngine::CppOwnership);
    return provider;
}

QString FontProvider::installedFamily(const QString &name)
{
    if (name.isEmpty())
        return {};
    FontIndex &index = fontIndex();
    if (const auto cached = familyCache().constFind(name); cached != familyCache().cend())
        return *cached;
    const QString slug = slugOf(name);
    if (index.files.contains(slug))
        loadSlug(slug);
    QString family;
    if (const auto it = webFamilies().constFind(slug); it != webFamilies().cend())
        family = *it;
    else if (QFontDatabase::hasFamily(name))
        family = name;
    familyCache().insert(name, family);
    return family;
}

bool FontProvider::isAvailable(const QString &name)
{
    return !installedFamily(name).isEmpty();
}

QString FontProvider::family(const QString &name)
{
    if (const QString installed = installedFamily(name); !installed.isEmpty())
        return installed;
    if (name.isEmpty())
        return QGuiApplication::font().family();
    if (!m_reportedMissing.contains(name)) {
        m_reportedMissing.insert(name);
        qCInfo(lcFonts).noquote() << QStringLiteral("Font family not available, using the default font: ") + name;
    }
    return QGuiApplication::font().family();
}

QStringList FontProvider::offeredFamilies() const
{
    return reading::fontFamilies();
}

} // namespace qm
