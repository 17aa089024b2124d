// What the program was asked to do by its command line, read before anything that
// needs a display: the window, a line of help or version, a command-line export or
// search, or a usage error.
#pragma once

#include <QString>
#include <QStringList>

namespace host {

struct Invocation {
    enum class Action { Window, Help, Version, Export, Search, UsageError };
    Action action = Action::Window;
    QString error; // UsageError: the one line to print
};

// Reads the arguments (the program's name first). Qt's own window options (-platform,
// -style, -qwindowgeometry ...) are left to Qt.
Invocation readInvocation(const QStringList &arguments);

// The text --help prints.
QString usageText();

// Runs what the command line asks that needs no window; returns the exit status, or
// -1 when the window is wanted. `out` and `err` receive the text printed.
int runWithoutWindow(const Invocation &invocation, QString *out, QString *err);

} // namespace host
