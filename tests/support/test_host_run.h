// Runs the test host (the real program plus a step runner) on a step script, in fresh
// XDG folders, and collects what it printed.
#pragma once

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qmtest {

struct HostRun {
    bool started = false;
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QString output; // standard output and error, merged
};

// Every outside address points at a closed port on 127.0.0.1 unless `env` sets it or
// `unset` removes it. The caller's event loop keeps running while the host runs, so
// servers living in the test process answer it.
HostRun runTestHost(const QString &home, const QString &script, const QMap<QString, QString> &env = {},
                    const QStringList &unset = {}, int timeoutMs = 120000);

// The environment of the real program on a fresh profile in `home`: offscreen, HOME
// and every XDG folder inside it, every outside address a closed port on 127.0.0.1,
// and Qt's logging rules set to `loggingRules`.
QProcessEnvironment programEnvironment(const QString &home, const QString &loggingRules);

} // namespace qmtest
