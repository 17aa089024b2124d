/*
 * Sorts the command line into one action before anything needs a display. readInvocation scans
 * every argument after the program name, skips Qt's window options and the values of export and
 * search options, and remembers the first argument it does not know. Help returns at once; an
 * unknown argument is an error unless an export or search will check its own options. Version
 * follows, then export and search, which exclude each other. runWithoutWindow turns help, version
 * and errors into text and a status, and returns -1 for the rest.
 */
#include "command_line.h"

#include <QSet>

namespace host {

namespace {
// Qt's window-system options and whether each takes a value.
const QHash<QString, bool> &qtOptions()
{
    // The flag tells whether the option takes the next argument, so in "quillmere -style fusion"
    // the word fusion is skipped rather than reported as unexpected.
    static const QHash<QString, bool> options{
        {QStringLiteral("-platform"), true},    {QStringLiteral("-platformpluginpath"), true},
        {QStringLiteral("-platformtheme"), true}, {QStringLiteral("-plugin"), true},
        {QStringLiteral("-qmljsdebugger"), true}, {QStringLiteral("-qwindowgeometry"), true},
        {QStringLiteral("-qwindowicon"), true},  {QStringLiteral("-qwindowtitle"), true},
        {QStringLiteral("-style"), true},        {QStringLiteral("-stylesheet"), true},
        {QStringLiteral("-display"), true},      {QStringLiteral("-geometry"), true},
        {QStringLiteral("-name"), true},         {QStringLiteral("-title"), true},
        {QStringLiteral("-session"), true},      {QStringLiteral("-reverse"), false},
        {QStringLiteral("-nograb"), false},      {QStringLiteral("-dograb"), false},
        {QStringLiteral("-sync"), false},        {QStringLiteral("-visual"), true},
    };
    return options;
}

bool isExportOption(const QString &arg)
{
    // Matches both the separate form --format ris and the joined form --format=ris; a longer name
    // such as --formats matches neither.
    for (const char *name : {"--export", "--format", "--output"})
        if (arg == QLatin1String(name) || arg.startsWith(QLatin1String(name) + QLatin1Char('=')))
            return true;
    return false;
}

bool isSearchOption(const QString &arg)
{
    // --unread-only takes no value, unlike --search.
    return arg == QLatin1String("--search") || arg.startsWith(QLatin1String("--search="))
           || arg == QLatin1String("--unread-only");
}
} // namespace

Invocation readInvocation(const QStringList &arguments)
{
    Invocation invocation;
    bool exporting = false;
    bool searching = false;
    QString unknown; // the first argument that is none of the program's
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            invocation.action = Invocation::Action::Help;
            return invocation; // help wins over everything else given
        }
        if (arg == QLatin1String("--version") || arg == QLatin1String("-v")) {
            invocation.action = Invocation::Action::Version;
            // Version does not end the scan, so a later --help or unknown argument still overrides
            // it.
            continue;
        }
        // Without an '=', the next argument is skipped as the option's value whatever it holds: in
        // --export favorites, favorites is not checked.
        if (isExportOption(arg) || isSearchOption(arg)) {
            (isExportOption(arg) ? exporting : searching) = true;
            // The command's own reader checks its values; skip a separate value here.
            if (!arg.contains(QLatin1Char('=')) && arg != QLatin1String("--unread-only") && i + 1 < arguments.size())
                ++i;
            continue;
        }
        const auto qt = qtOptions().constFind(arg);
        if (qt != qtOptions().constEnd()) {
            // A value-taking Qt option given last moves i past the end, which only ends the loop.
            if (*qt)
                ++i;
            continue;
        }
        // Only the first unknown argument is kept and reported.
        if (unknown.isEmpty())
            unknown = arg;
    }
    // An export or a search reads its own options and reports a wrong one itself.
    if (!unknown.isEmpty() && !exporting && !searching) {
        invocation.action = Invocation::Action::UsageError;
        // "-x" gives "unknown option: -x (see quillmere --help)"; "foo" gives "unexpected
        // argument: foo (see quillmere --help)".
        invocation.error = (unknown.startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option: ")
                                                                 : QStringLiteral("unexpected argument: "))
                           + unknown + QStringLiteral(" (see quillmere --help)");
        return invocation;
    }
    // Version wins over export and search: "quillmere --export read -v" prints the version.
    if (invocation.action == Invocation::Action::Version)
        return invocation;
    // Both kinds together are an error even when each is well formed on its own.
    if (exporting && searching) {
        invocation.action = Invocation::Action::UsageError;
        invocation.error = QStringLiteral("--export and --search cannot be given together");
    } else if (exporting) {
        invocation.action = Invocation::Action::Export;
    } else if (searching) {
        invocation.action = Invocation::Action::Search;
    }
    return invocation;
}

QString usageText()
{
    return QStringLiteral(
        "Usage: quillmere [OPTION]...\n"
        "Reads new research papers in economics: follows journal feeds into a local store.\n"
        "Without options, opens the window (or raises the one already open on this profile).\n"
        "\n"
        "  --export WHICH [--format FORMAT] [--output FILE]\n"
        "                     write papers as a reference file instead of opening the window;\n"
        "                     WHICH is favorites, read or unread; FORMAT is bibtex (default),\n"
        "                     ris or csv; without --output, to standard output\n"
        "  --search QUERY [--unread-only]\n"
        "                     print the papers the Search screen lists for QUERY, one per\n"
        "                     line: journal, tab, date, tab, title\n"
        "  -h, --help         print this help and exit\n"
        "  -v, --version      print the version and exit\n"
        "\n"
        "Files: the papers store and preferences live in the XDG data and config folders\n"
        "(see quillmere(1)).\n");
}

int runWithoutWindow(const Invocation &invocation, QString *out, QString *err)
{
    // Only Help, Version and UsageError produce text here, with status 0 for the first two and 2
    // for errors; Window, Export and Search return -1 and leave out and err untouched.
    switch (invocation.action) {
    case Invocation::Action::Help:
        *out = usageText();
        return 0;
    case Invocation::Action::Version:
        *out = QStringLiteral("quillmere " QM_VERSION "\n");
        return 0;
    case Invocation::Action::UsageError:
        *err = QStringLiteral("quillmere: ") + invocation.error + QLatin1Char('\n');
        return 2;
    default:
        return -1;
    }
}

} // namespace host
