// Exporting papers of the store to reference-manager files: from a screen (a save
// dialog) and from the command line without a window.
#pragma once

#include "export/reference_formats.h"
#include "store/export_query.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>
#include <QCoroTask>

namespace qm {

struct ExportedFile {
    QByteArray bytes; // UTF-8
    int paperCount = 0;
};

// The outcome of an export written to a device or file: the papers written, and the
// write error that stopped it (empty when all was written).
struct StreamedExport {
    int paperCount = 0;
    QString writeError;
};

// Writes the papers of the request to out as they are read: the ids first, then (for
// the formats with citation keys) the key columns a page at a time, then the whole
// papers a page at a time, each page formatted and written off the calling thread.
// Memory holds the ids, the keys and one page, whatever the number of papers; the
// bytes are those formatReferences gives for the whole list. Errors of the store are
// thrown; out must stay open until the task ends.
QCoro::Task<StreamedExport> streamReferences(ExportRequest request, ReferenceFormat format, QIODevice *out);

// The same into a file at path, atomically (all or nothing): opened, written and
// committed off the calling thread.
QCoro::Task<StreamedExport> exportReferencesToFile(ExportRequest request, ReferenceFormat format, QString path);

// The same into memory.
QCoro::Task<ExportedFile> exportReferences(ExportRequest request, ReferenceFormat format);

// Writes the bytes to path atomically (all or nothing). Answers an error text, empty
// on success. Blocks on the disk: call it off the UI thread.
QString writeExportFile(const QString &path, const QByteArray &bytes);

// True when the program's arguments ask for an export ("--export" in any form).
bool isExportCommand(const QStringList &arguments);

// quillmere --export favorites|read|unread --format bibtex|ris|csv [--output FILE]
// Needs a running QCoreApplication and the database location registered. Writes to
// standard output unless --output is given; answers the exit status (0 on success,
// 1 when the export failed, 2 for a wrong command line) after printing one line of
// error to standard error.
int runExportCommand(const QStringList &arguments);

// The export action of the favourites, read bin and search screens.
class ReferenceExporter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit ReferenceExporter(QObject *parent = nullptr);

    bool busy() const { return m_busy; }

    // selection: "favorites", "read" or "search"; format: "bibtex", "ris" or "csv".
    // Reports the outcome with a transient message and the finished signal.
    Q_INVOKABLE void exportTo(const QString &selection, const QString &format, const QUrl &file,
                              const QString &searchText = QString(), bool unreadOnly = false);
    // The file name the save dialog proposes, e.g. "favorites.bib".
    Q_INVOKABLE QString suggestedFileName(const QString &selection, const QString &format) const;

signals:
    void busyChanged();
    void finished(bool ok, const QString &message);

private:
    QCoro::Task<> run(ExportRequest request, ReferenceFormat format, QString path);
    void setBusy(bool busy);
    bool m_busy = false;
};

} // namespace qm
