/*
 * Runs a search from the command line without a window. The arguments are parsed into one query
 * and an unread flag. A coroutine then fills the text index, asks the store for result pages
 * through a cursor, and prints each page as tab-separated lines. runSearchCommand starts that
 * coroutine and spins the event loop until it ends; the coroutine stores the exit status and quits
 * the loop. Error messages and result fields all pass through searchLineField, so no field can
 * break the one-line format.
 */
#include "export/search_command.h"
#include "store/schema.h"
#include "store/search_rows.h"
#include "store/text_index.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace qm {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Results are fetched and printed 500 papers at a time, so output starts before the whole result
// has been read.
constexpr int kPageSize = 500;

int fail(int status, const QString &message)
{
    // Flushed at once so the message appears before the program exits.
    std::fprintf(stderr, "quillmere: %s\n", searchLineField(message).toUtf8().constData());
    std::fflush(stderr);
    return status;
}

struct CommandLine {
    std::optional<QString> query;
    bool unreadOnly = false;
    QString error;
};

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine cmd;
    // Index 0 is the program itself. The first problem ends parsing; --unread-only may stand
    // anywhere and may repeat.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg == QLatin1String("--unread-only")) {
            cmd.unreadOnly = true;
            continue;
        }
        QString value;
        if (arg.startsWith(QLatin1String("--search="))) {
            value = arg.mid(int(qstrlen("--search=")));
        } else if (arg == QLatin1String("--search")) {
            if (i + 1 >= arguments.size()) {
                cmd.error = QStringLiteral("missing value for --search");
                return cmd;
            }
            value = arguments[++i]; // taken as it is, even when it starts with "--"
        } else {
            cmd.error = QStringLiteral("unknown option: ") + arg;
            return cmd;
        }
        if (cmd.query) {
            cmd.error = QStringLiteral("--search given twice");
            return cmd;
        }
        cmd.query = value;
    }
    if (!cmd.query)
        cmd.error = QStringLiteral("missing --search QUERY");
    return cmd;
}

bool printPage(const QList<Paper> &papers)
{
    QByteArray out;
    for (const Paper &p : papers)
        out += (searchLineField(p.journal) + u'\t' + searchLineField(p.date) + u'\t' + searchLineField(p.title) + u'\n')
                   .toUtf8();
    // One fwrite per page; a short write, as on a closed pipe, returns false and stops the search.
    return std::fwrite(out.constData(), 1, size_t(out.size()), stdout) == size_t(out.size());
}

QCoro::Task<int> searchCommand(CommandLine cmd)
{
    search::Cursor cursor;
    try {
        // A store that papers were written to before it had the index is indexed
        // first, once (searching without it would read every paper each time).
        auto indexing = TextIndex::instance()->fill();
        co_await indexing;
        for (;;) {
            auto job = SearchRowsQuery::page(*cmd.query, cmd.unreadOnly, cursor, kPageSize);
            const PaperPages::PaperPage page = co_await job;
            if (!printPage(page.papers))
                co_return fail(kExitFailed, QStringLiteral("cannot write to standard output"));
            if (page.atEnd)
                break;
            cursor = page.next;
        }
    } catch (const schema::NewerFileError &) {
        co_return kExitFailed; // the store has said in one line whose file it is
    } catch (const std::exception &e) {
        co_return fail(kExitFailed, QStringLiteral("cannot read the papers: ") + QString::fromUtf8(e.what()));
    }
    // Flushing at the end catches a write error that the buffered fwrite calls have not yet
    // reported.
    if (std::fflush(stdout) != 0)
        co_return fail(kExitFailed, QStringLiteral("cannot write to standard output"));
    co_return 0;
}

QCoro::Task<> searchAndQuit(CommandLine cmd, int *status, bool *done)
{
    auto job = searchCommand(std::move(cmd));
    *status = co_await job;
    *done = true;
    // done is set before this call, so runSearchCommand can tell when the search ended before the
    // loop started.
    QCoreApplication::exit(*status);
}

} // namespace

bool isSearchCommand(const QStringList &arguments)
{
    // Any position counts, and so does "--search=..."; "--searchx" does not.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--search") || arguments[i].startsWith(QLatin1String("--search=")))
            return true;
    return false;
}

QString searchLineField(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // The same character set that the reference export cleans, tabs included; the length of
        // the text is unchanged.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return out;
}

int runSearchCommand(const QStringList &arguments)
{
    const CommandLine cmd = parseCommandLine(arguments);
    if (!cmd.error.isEmpty())
        return fail(kExitUsage, cmd.error);
    // status stays at failure unless the coroutine stores its own result.
    int status = kExitFailed;
    bool done = false;
    auto task = searchAndQuit(cmd, &status, &done);
    if (!done) // the search may finish before the loop runs, where exit() does nothing
        QCoreApplication::exec();
    return status;
}

} // namespace qm
