/*
 * Answers the questions a QML save dialog asks about the file system: where to start, which
 * folders to list and step between, how to show a path, and whether a chosen name can be written.
 * Each method is a const query over the folder and name it is given and keeps no state. The name
 * is trimmed the same way in problem, exists, withSuffix and fileUrl, so all of them refer to one
 * file.
 */
#include "export/save_location.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace qm {

QString SaveLocation::startFolder() const
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QStringList SaveLocation::subfolders(const QString &folder) const
{
    QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable);
    QCollator collator;
    // Numeric mode sorts "run2" before "run10"; the collator itself serves as the comparison for
    // std::sort.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), collator);
    return names;
}

QString SaveLocation::parentFolder(const QString &folder) const
{
    QDir dir(folder);
    // cdUp fails at the root, where the folder's own absolute path is returned instead.
    return dir.cdUp() ? dir.absolutePath() : QDir(folder).absolutePath();
}

QString SaveLocation::childFolder(const QString &folder, const QString &name) const
{
    return QDir(folder).absoluteFilePath(name);
}

QString SaveLocation::displayPath(const QString &path) const
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    // Matching home plus a slash keeps "/home/ann2" whole when home is "/home/ann", while
    // "/home/ann/docs" becomes "~/docs".
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString SaveLocation::problem(const QString &folder, const QString &name) const
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Enter a file name");
    // The checks run in this order, and the first that fails is the one reported.
    if (trimmed.contains(QLatin1Char('/')) || trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return QStringLiteral("A file name cannot contain \"/\"");
    const QFileInfo dir(folder);
    if (!dir.isDir())
        return QStringLiteral("The folder does not exist");
    if (!dir.isWritable())
        return QStringLiteral("This folder cannot be written to");
    if (QFileInfo(QDir(folder).filePath(trimmed)).isDir())
        return QStringLiteral("A folder of that name is there");
    return {};
}

bool SaveLocation::exists(const QString &folder, const QString &name) const
{
    return QFileInfo(QDir(folder).filePath(name.trimmed())).isFile();
}

QString SaveLocation::withSuffix(const QString &name, const QString &suffix) const
{
    const QString trimmed = name.trimmed();
    // A suffix already present in any case is kept: "refs.BIB" with "bib" stays as it is, "refs"
    // becomes "refs.bib", and an empty name stays empty.
    if (trimmed.isEmpty() || suffix.isEmpty() || trimmed.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
        return trimmed;
    return trimmed + QLatin1Char('.') + suffix;
}

QUrl SaveLocation::fileUrl(const QString &folder, const QString &name) const
{
    return QUrl::fromLocalFile(QDir(folder).filePath(name.trimmed()));
}

} // namespace qm
