#include "export/paper_export.h"
#include "shell/notifier.h"
#include "store/export_query.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>
#include <QCoroFuture>

#include <cstdio>

namespace qm {

QCoro::Task<ExportedFile> exportReferences(ExportRequest request, ReferenceFormat format)
{
    QList<Paper> papers = co_await ExportQuery::papersForExport(request);
    // Formatting many papers, and freeing them, is kept off the UI thread.
    auto job = QtConcurrent::run([papers = std::move(papers), format]() mutable {
        ExportedFile file{formatReferences(papers, format).toUtf8(), int(papers.size())};
        papers = {};
        return file;
    });
    co_return co_await job;
}

QString writeExportFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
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
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            c = QLatin1Char('?');
    }
    return out.toUtf8();
}

int fail(int status, const QString &message)
{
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
    for (int i = 1; i < arguments.size(); ++i) {
        QString arg = arguments[i];
        QString value;
        bool hasValue = false;
        const int eq = arg.indexOf(QLatin1Char('='));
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
            value = arguments[++i];
        }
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
            if (value.isEmpty()) {
                cmd.error = QStringLiteral("empty file name for --output");
                return cmd;
            }
            cmd.output = value;
        }
    }
    if (!sawExport)
        cmd.error = QStringLiteral("missing --export favorites|read|unread");
    else if (!sawFormat)
        cmd.error = QStringLiteral("missing --format bibtex|ris|csv");
    return cmd;
}

QCoro::Task<int> exportCommand(CommandLine cmd)
{
    ExportedFile file;
    try {
        auto job = exportReferences(ExportRequest{*cmd.selection, {}, false}, *cmd.format);
        file = co_await job;
    } catch (const schema::NewerFileError &) {
        co_return kExitFailed; // the store has said in one line whose file it is
    } catch (const std::exception &e) {
        co_return fail(kExitFailed, QStringLiteral("cannot read the papers: ") + QString::fromUtf8(e.what()));
    }
    if (cmd.output.isEmpty()) {
        const size_t written = std::fwrite(file.bytes.constData(), 1, size_t(file.bytes.size()), stdout);
        if (written != size_t(file.bytes.size()) || std::fflush(stdout) != 0)
            co_return fail(kExitFailed, QStringLiteral("cannot write to standard output"));
        co_return 0;
    }
    const QString error = writeExportFile(cmd.output, file.bytes);
    if (!error.isEmpty())
        co_return fail(kExitFailed, QStringLiteral("cannot write ") + cmd.output + QStringLiteral(": ") + error);
    co_return 0;
}

QCoro::Task<> exportAndQuit(CommandLine cmd, int *status, bool *done)
{
    auto job = exportCommand(std::move(cmd));
    *status = co_await job;
    *done = true;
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
    auto task = exportAndQuit(cmd, &status, &done);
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
    return path.startsWith(home + QLatin1Char('/')) ? QLatin1Char('~') + path.mid(home.size()) : path;
}
} // namespace

ReferenceExporter::ReferenceExporter(QObject *parent)
    : QObject(parent)
{
}

void ReferenceExporter::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

QString ReferenceExporter::suggestedFileName(const QString &selection, const QString &format) const
{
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
    if (selection == QLatin1String("search")) {
        request.selection = ExportSelection::Search;
        request.searchText = searchText;
        request.unreadOnly = unreadOnly;
    } else if (const auto s = exportSelectionFromName(selection)) {
        request.selection = *s;
    } else {
        return;
    }
    if (!f || m_busy || !file.isLocalFile())
        return;
    setBusy(true);
    run(request, *f, file.toLocalFile());
}

QCoro::Task<> ReferenceExporter::run(ExportRequest request, ReferenceFormat format, QString path)
{
    QPointer<ReferenceExporter> self(this);
    QString message;
    bool ok = false;
    try {
        auto job = exportReferences(request, format);
        ExportedFile exported = co_await job;
        auto write = QtConcurrent::run([path, bytes = std::move(exported.bytes)] { return writeExportFile(path, bytes); });
        const QString error = co_await write;
        if (error.isEmpty()) {
            ok = true;
            message = (exported.paperCount == 1 ? QStringLiteral("Exported 1 paper to ")
                                                : QStringLiteral("Exported %1 papers to ").arg(exported.paperCount))
                      + shownPath(path);
        } else {
            qInfo().noquote() << QStringLiteral("Error exporting papers: ") + QString::fromUtf8(terminalLine(error));
            message = QStringLiteral("Could not save the file");
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("Error exporting papers: ")
                                 + QString::fromUtf8(terminalLine(QString::fromUtf8(e.what())));
        message = QStringLiteral("Could not export the papers");
    }
    Notifier::instance()->showMessage(message);
    if (!self)
        co_return;
    setBusy(false);
    emit finished(ok, message);
}

} // namespace qm
