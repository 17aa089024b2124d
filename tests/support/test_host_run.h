// Runs the test host (the real program plus a step runner) on a step script, in fresh
// XDG folders, and collects what it printed.
#pragma once

#include <QMap>
#include <QProcess>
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

} // namespace qmtest
