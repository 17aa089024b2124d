// Exporting papers of the store to reference-manager files: from a screen (a save
// dialog) and from the command line without a window.
#pragma once

#include "export/reference_formats.h"
#include "store/export_query.h"

#include <QByteArray>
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

// Loads the papers of the request and formats them, both on the database thread.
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
