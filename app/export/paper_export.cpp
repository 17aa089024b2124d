/*
 * Exports stored papers as BibTeX, RIS or CSV, both for the UI and for a windowless command line.
 * streamReferences is the core: it fetches the ids of the request, derives citation keys from
 * light key columns, then reads whole papers a page at a time. Each page is formatted and written
 * on a worker thread. exportReferencesToFile and exportReferences wrap it around a QSaveFile or an
 * in-memory buffer. runExportCommand parses the arguments, runs the export under the event loop
 * and returns an exit status. ReferenceExporter is the QML-facing wrapper, which queues the export
 * and reports busy state, a message and a finished signal.
 */
#include "export/paper_export.h"
#include "shell/notifier.h"
#include "store/export_query.h"
#include "store/schema.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>
#include <QCoroFuture>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace qm {

namespace {

// Key columns are small, so these pages are larger than the pages of whole papers below.
constexpr int kKeyPage = 2000;  // papers per read of the key columns
constexpr int kPaperPage = 500; // whole papers per read and write

struct KeyPage {
    // Papers deleted since the ids were fetched are not returned by the query, so they are absent
    // here and ids stays aligned with bases.
    QStringList ids; // of the papers still stored
    QStringList bases;
};

KeyPage basesOf(const QList<Paper> &papers)
{
    KeyPage page;
    page.ids.reserve(papers.size());
    page.bases.reserve(papers.size());
    for (const Paper &p : papers) {
        page.ids << p.id;
        // The base key is derived from a single paper; disambiguation among papers sharing a base
        // happens later, in citationKeys.
        page.bases << reference::baseKey(p);
    }
    return page;
}

// The entries of one page of papers; keys holds one key per id of pageIds, and papers
// are those of pageIds still stored, in that order.
QByteArray formatPage(const QList<Paper> &papers, const QStringList &pageIds, const QStringList &keys,
                      ReferenceFormat format)
{
    QString text;
    qsizetype k = 0;
    for (const Paper &p : papers) {
        // papers is a subset of pageIds in the same order, so k only moves forward. For example,
        // with ids [a,b,c] and papers [a,c], b is skipped and c takes keys[2]. A paper absent from
        // pageIds gets an empty key.
        while (k < pageIds.size() && pageIds[k] != p.id)
            ++k;
        const QString key = k < keys.size() ? keys[k] : QString();
        switch (format) {
        case ReferenceFormat::BibTeX: text += bibTeXEntry(p, key); break;
        case ReferenceFormat::Ris: text += risEntry(p); break;
        case ReferenceFormat::Csv: text += csvRow(p, key); break;
        }
    }
    return text.toUtf8();
}

QString writeAll(QIODevice *out, const QByteArray &bytes)
{
    // Nothing is written for empty input, and that counts as success.
    if (bytes.isEmpty())
        return {};
    if (out->write(bytes) != bytes.size()) {
        const QString error = out->errorString();
        // A partial write can leave errorString empty, so a fixed text still marks the failure.
        return error.isEmpty() ? QStringLiteral("short write") : error;
    }
    return {};
}

} // namespace

QCoro::Task<StreamedExport> streamReferences(ExportRequest request, ReferenceFormat format, QIODevice *out)
{
    StreamedExport result;
    QStringList ids = co_await ExportQuery::idsForExport(request);
    QStringList keys;
    // RIS entries carry no citation key, so RIS skips the whole key pass and keys stays empty.
    if (format != ReferenceFormat::Ris) {
        // A key depends on the other papers sharing its base: all bases first, from
        // the few columns they are made of.
        QStringList keptIds;
        QStringList bases;
        keptIds.reserve(ids.size());
        bases.reserve(ids.size());
        // For 2500 ids, this reads ids 0 to 1999 and then 2000 to 2499; each page's base keys are
        // computed on a worker thread.
        for (qsizetype from = 0; from < ids.size(); from += kKeyPage) {
            QList<Paper> light = co_await ExportQuery::keyColumns(ids.mid(from, kKeyPage));
            auto job = QtConcurrent::run([light = std::move(light)] { return basesOf(light); });
            const KeyPage page = co_await job;
            keptIds += page.ids;
            bases += page.bases;
        }
        // ids now lists only papers that still exist, in the order of their keys, so ids[i] and
        // keys[i] refer to the same paper in the page loop below.
        ids = std::move(keptIds);
        // Capturing by reference holds because ids and bases live in the coroutine frame, which
        // outlives the awaited job.
        auto job = QtConcurrent::run([&ids, &bases] { return reference::citationKeys(bases, ids); });
        keys = co_await job;
    }
    if (format == ReferenceFormat::Csv) {
        // The CSV header is written before any row, and a failure there stops the export with no
        // paper counted.
        auto job = QtConcurrent::run([out] { return writeAll(out, csvHeader().toUtf8()); });
        result.writeError = co_await job;
        if (!result.writeError.isEmpty())
            co_return result;
    }
    for (qsizetype from = 0; from < ids.size(); from += kPaperPage) {
        const QStringList pageIds = ids.mid(from, kPaperPage);
        QList<Paper> papers = co_await ExportQuery::wholePapers(pageIds);
        const int count = int(papers.size());
        // The keys are sliced at the same offsets as the ids, so a page receives its own keys. For
        // RIS, slicing the empty list yields an empty list.
        const QStringList pageKeys = keys.mid(from, kPaperPage);
        auto job = QtConcurrent::run([papers = std::move(papers), pageIds, pageKeys, format, out]() mutable {
            const QByteArray bytes = formatPage(papers, pageIds, pageKeys, format);
            // The page's papers are freed before the write, so only the formatted bytes are held
            // while the device writes.
            papers = {};
            return writeAll(out, bytes);
        });
        result.writeError = co_await job;
        if (!result.writeError.isEmpty())
            co_return result;
        // The count grows only after a page is written, by the papers actually returned, which can
        // be fewer than pageIds.
        result.paperCount += count;
    }
    co_return result;
}

QCoro::Task<StreamedExport> exportReferencesToFile(ExportRequest request, ReferenceFormat format, QString path)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit; the unique_ptr
    // discards the uncommitted file on every early return or exception.
    auto file = std::make_unique<QSaveFile>(path);
    QSaveFile *f = file.get();
    auto open = QtConcurrent::run([f]() -> QString { return f->open(QIODevice::WriteOnly) ? QString() : f->errorString(); });
    StreamedExport result;
    result.writeError = co_await open;
    if (!result.writeError.isEmpty())
        co_return result;
    // A store error ends here too: the file is dropped unwritten when it unwinds.
    auto stream = streamReferences(request, format, f);
    result = co_await stream;
    if (!result.writeError.isEmpty()) {
        // After a failed write the temporary file is abandoned and the target is left as it was.
        file->cancelWriting();
        co_return result;
    }
    auto commit = QtConcurrent::run([f]() -> QString { return f->commit() ? QString() : f->errorString(); });
    result.writeError = co_await commit;
    co_return result;
}

QCoro::Task<ExportedFile> exportReferences(ExportRequest request, ReferenceFormat format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    auto stream = streamReferences(request, format, &buffer);
    const StreamedExport result = co_await stream;
    // In memory, a write error is turned into an exception, since ExportedFile has no field to
    // carry it.
    if (!result.writeError.isEmpty())
        throw std::runtime_error(result.writeError.toStdString());
    buffer.close();
    co_return ExportedFile{bytes, result.paperCount};
}

QString writeExportFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        // Cancelling makes the later destruction discard the partial file instead of committing
        // it.
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// One line of text for the terminal: control characters (of a file name, say) shown
// as "?" so that nothing printed can move the cursor or end the line.
QByteArray terminalLine(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // U+2028 and U+2029 are replaced as well, since some terminals treat them as line breaks.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            c = QLatin1Char('?');
    }
    return out.toUtf8();
}

int fail(int status, const QString &message)
{
    // Every error goes to standard error as one line prefixed with the program name, so standard
    // output carries only the exported data.
    std::fprintf(stderr, "quillmere: %s\n", terminalLine(message).constData());
    std::fflush(stderr);
    return status;
}

struct CommandLine {
    std::optional<ExportSelection> selection;
    std::optional<ReferenceFormat> format;
    QString output;
    QString error; // set when the command line is wrong
};

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine cmd;
    bool sawExport = false;
    bool sawFormat = false;
    bool sawOutput = false;
    // Index 0 is skipped as the program name. Any other argument, a bare word included, must be
    // one of the three options.
    for (int i = 1; i < arguments.size(); ++i) {
        QString arg = arguments[i];
        QString value;
        bool hasValue = false;
        const int eq = arg.indexOf(QLatin1Char('='));
        // Only "--name=value" forms are split: "--format=ris" gives arg "--format" and value
        // "ris". A leading "=" (eq 0) leaves the argument whole.
        if (arg.startsWith(QLatin1String("--")) && eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        const bool known = arg == QLatin1String("--export") || arg == QLatin1String("--format")
                           || arg == QLatin1String("--output");
        if (!known) {
            cmd.error = QStringLiteral("unknown option: ") + arguments[i];
            return cmd;
        }
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                cmd.error = QStringLiteral("missing value for ") + arg;
                return cmd;
            }
            // The next argument is taken as the value whatever it holds, so "--output --format"
            // names a file called "--format".
            value = arguments[++i];
        }
        // The reference picks the flag of this option, so any repeat is rejected whichever form
        // (split or separate) either use took.
        bool &seen = arg == QLatin1String("--export") ? sawExport : arg == QLatin1String("--format") ? sawFormat
                                                                                                     : sawOutput;
        if (seen) {
            cmd.error = arg + QStringLiteral(" given twice");
            return cmd;
        }
        seen = true;
        if (arg == QLatin1String("--export")) {
            cmd.selection = exportSelectionFromName(value);
            if (!cmd.selection) {
                cmd.error = QStringLiteral("unknown export: ") + value + QStringLiteral(" (favorites, read or unread)");
                return cmd;
            }
        } else if (arg == QLatin1String("--format")) {
            cmd.format = referenceFormatFromName(value);
            if (!cmd.format) {
                cmd.error = QStringLiteral("unknown format: ") + value + QStringLiteral(" (bibtex, ris or csv)");
                return cmd;
            }
        } else {
            // Only "--output=" can produce an empty value here; the separate form takes the next
            // argument as is.
            if (value.isEmpty()) {
                cmd.error = QStringLiteral("empty file name for --output");
                return cmd;
            }
            cmd.output = value;
        }
    }
    // --output is optional; without it the export goes to standard output.
    if (!sawExport)
        cmd.error = QStringLiteral("missing --export favorites|read|unread");
    else if (!sawFormat)
        cmd.error = QStringLiteral("missing --format bibtex|ris|csv");
    return cmd;
}

QCoro::Task<int> exportCommand(CommandLine cmd)
{
    // The command line has no search or unread filter: no search text, and unreadOnly false.
    const ExportRequest request{*cmd.selection, {}, false};
    StreamedExport result;
    QFile standardOutput;
    try {
        if (cmd.output.isEmpty()) {
            // Flushing stdio first makes anything already buffered on stdout come before the
            // unbuffered writes of the QFile.
            std::fflush(stdout);
            if (!standardOutput.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered))
                co_return fail(kExitFailed, QStringLiteral("cannot write to standard output"));
            auto job = streamReferences(request, *cmd.format, &standardOutput);
            result = co_await job;
        } else {
            auto job = exportReferencesToFile(request, *cmd.format, cmd.output);
            result = co_await job;
        }
    } catch (const schema::NewerFileError &) {
        // This exception gets no second message: the program just exits with status 1.
        co_return kExitFailed; // the store has said in one line whose file it is
    } catch (const std::exception &e) {
        co_return fail(kExitFailed, QStringLiteral("cannot read the papers: ") + QString::fromUtf8(e.what()));
    }
    if (cmd.output.isEmpty()) {
        // The data may still sit in QFile or in stdio after the stream, so both are flushed before
        // success is reported.
        if (!result.writeError.isEmpty() || !standardOutput.flush() || std::fflush(stdout) != 0)
            co_return fail(kExitFailed, QStringLiteral("cannot write to standard output"));
        co_return 0;
    }
    if (!result.writeError.isEmpty())
        co_return fail(kExitFailed, QStringLiteral("cannot write ") + cmd.output + QStringLiteral(": ") + result.writeError);
    co_return 0;
}

QCoro::Task<> exportAndQuit(CommandLine cmd, int *status, bool *done)
{
    // status and done point to locals of runExportCommand, which stay alive until exec returns.
    auto job = exportCommand(std::move(cmd));
    *status = co_await job;
    *done = true;
    // Ends the loop that runExportCommand started; done tells it whether that loop has to run at
    // all.
    QCoreApplication::exit(*status);
}

} // namespace

bool isExportCommand(const QStringList &arguments)
{
    for (const QString &arg : arguments)
        if (arg == QLatin1String("--export") || arg.startsWith(QLatin1String("--export=")))
            return true;
    return false;
}

int runExportCommand(const QStringList &arguments)
{
    const CommandLine cmd = parseCommandLine(arguments);
    if (!cmd.error.isEmpty())
        return fail(kExitUsage, cmd.error);
    // A file that cannot be created is reported before the store is read.
    if (!cmd.output.isEmpty()) {
        const QFileInfo info(cmd.output);
        if (info.isDir())
            return fail(kExitFailed, QStringLiteral("cannot write ") + cmd.output + QStringLiteral(": is a folder"));
    }
    int status = kExitFailed;
    bool done = false;
    // task keeps the coroutine alive while the event loop drives it.
    auto task = exportAndQuit(cmd, &status, &done);
    // When every await completes at once, exportAndQuit has already set done and called exit()
    // before the loop started. exit() then did nothing, and exec() would block forever.
    if (!done) // the export may finish before the loop runs, where exit() does nothing
        QCoreApplication::exec();
    return status;
}

// ---- ReferenceExporter ----

namespace {
// A saved file's path as the message names it: the home folder as "~".
QString shownPath(const QString &path)
{
    const QString home = QDir::homePath();
    // The match requires home followed by a slash, so "/home/ann/x.bib" shows as "~/x.bib" while
    // "/home/annex/x.bib" stays whole.
    return path.startsWith(home + QLatin1Char('/')) ? QLatin1Char('~') + path.mid(home.size()) : path;
}
} // namespace

ReferenceExporter::ReferenceExporter(QObject *parent)
    : QObject(parent)
{
}

void ReferenceExporter::setBusy(bool busy)
{
    // busyChanged is emitted only on an actual change.
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

QString ReferenceExporter::suggestedFileName(const QString &selection, const QString &format) const
{
    // An unknown format name falls back to the BibTeX suffix; the date is today's, as yyyy-MM-dd.
    const auto f = referenceFormatFromName(format);
    return QStringLiteral("quillmere-") + selection + QLatin1Char('-')
           + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('.')
           + referenceFormatSuffix(f.value_or(ReferenceFormat::BibTeX));
}

void ReferenceExporter::exportTo(const QString &selection, const QString &format, const QUrl &file,
                                 const QString &searchText, bool unreadOnly)
{
    const auto f = referenceFormatFromName(format);
    ExportRequest request;
    // "search" is handled here because it carries its own text and unread filter; every other name
    // goes through exportSelectionFromName.
    if (selection == QLatin1String("search")) {
        request.selection = ExportSelection::Search;
        request.searchText = searchText;
        request.unreadOnly = unreadOnly;
    } else if (const auto s = exportSelectionFromName(selection)) {
        request.selection = *s;
    } else {
        return;
    }
    // An unknown format, an export already running or a non-local URL all return quietly, with no
    // message and no finished signal.
    if (!f || m_busy || !file.isLocalFile())
        return;
    setBusy(true);
    // Started from the event loop: the outcome is never signalled inside this call,
    // even when the file fails to open at once.
    QMetaObject::invokeMethod(
        this, [this, request, format = *f, path = file.toLocalFile()] { run(request, format, path); },
        Qt::QueuedConnection);
}

QCoro::Task<> ReferenceExporter::run(ExportRequest request, ReferenceFormat format, QString path)
{
    // The exporter may be deleted while the export is awaited; the guard keeps setBusy and the
    // signal from touching a dead object.
    QPointer<ReferenceExporter> self(this);
    QString message;
    bool ok = false;
    try {
        auto job = exportReferencesToFile(request, format, path);
        const StreamedExport exported = co_await job;
        if (exported.writeError.isEmpty()) {
            ok = true;
            message = (exported.paperCount == 1 ? QStringLiteral("Exported 1 paper to ")
                                                : QStringLiteral("Exported %1 papers to ").arg(exported.paperCount))
                      + shownPath(path);
        } else {
            // The detailed error goes only to the log, passed through terminalLine; the user sees
            // a generic message.
            qInfo().noquote() << QStringLiteral("Error exporting papers: ")
                                     + QString::fromUtf8(terminalLine(exported.writeError));
            message = QStringLiteral("Could not save the file");
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("Error exporting papers: ")
                                 + QString::fromUtf8(terminalLine(QString::fromUtf8(e.what())));
        message = QStringLiteral("Could not export the papers");
    }
    // The message is shown even when the exporter is gone, because the notifier does not depend on
    // this object.
    Notifier::instance()->showMessage(message);
    if (!self)
        co_return;
    setBusy(false);
    emit finished(ok, message);
}

} // namespace qm
