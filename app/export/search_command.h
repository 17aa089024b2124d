// quillmere --search QUERY [--unread-only]: the results of a search as the search
// screen lists them, one paper a line (journal, tab, date, tab, title), without a
// window.
#pragma once

#include <QString>
#include <QStringList>

namespace qm {

// True when the program's arguments ask for a search ("--search" in any form).
bool isSearchCommand(const QStringList &arguments);

// One field of a result line: characters that would move the cursor, end the line or
// split the field (control characters, tabs, line and paragraph separators) become
// spaces.
QString searchLineField(const QString &text);

// Needs a running QCoreApplication and the database location registered. Prints the
// results to standard output and answers the exit status: 0 (also when nothing is
// found: no lines), 1 when the store could not be read, 2 for a wrong command line
// (after one line on standard error).
int runSearchCommand(const QStringList &arguments);

} // namespace qm
