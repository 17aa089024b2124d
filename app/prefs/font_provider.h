// Supplies the offered reading fonts by family name. The families Debian packages
// are system fonts; the others are web-font files, loaded on first use, from a font
// directory: $QUILLMERE_FONT_DIR (a list separated by ':'), third_party/fonts beside
// the program or its source tree, <prefix>/share/quillmere/fonts and the application
// data folder. A family that cannot be found falls back to the default font.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qm {

// Finds the font files of the font directories (names only, nothing is loaded);
// answers how many faces were found. The faces of a family are added to the
// application's font database when FontProvider first draws with that family.
int indexFonts();
// Finds the font files again (fonts added to or removed from the font directories
// since); answers how many faces were found. Families are looked up afresh after.
int reindexFonts();
// Adds every face found to the font database. Runs once; later calls return the
// number of faces loaded by the first.
int loadFonts();
// How many faces have been added to the font database so far.
int loadedFontFaces();

// The directories loadFonts() searches, in order (existing ones only).
QStringList fontDirectories();

class FontProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static FontProvider *instance();
    static FontProvider *create(QQmlEngine *, QJSEngine *);

    // The family to draw `name` with: the installed family of that name (for web-font
    // files, the name their files declare), otherwise the default family (and one
    // console line per missing name).
    Q_INVOKABLE QString family(const QString &name);
    Q_INVOKABLE bool isAvailable(const QString &name);
    // The names offered on the settings screen.
    Q_INVOKABLE QStringList offeredFamilies() const;

private:
    // Empty when missing. Answers are kept until the fonts are indexed again or faces
    // are added to the font database.
    static QString installedFamily(const QString &name);
    explicit FontProvider(QObject *parent = nullptr);
    QSet<QString> m_reportedMissing;
};

} // namespace qm
