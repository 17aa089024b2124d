/*
 * Builds the environment for the program under test and, in runTestHost, starts the test host on a
 * step script and waits for it while the caller's event loop keeps turning. Both point the XDG
 * folders into the given home and set every service address to port 9 on 127.0.0.1.
 */
#include "test_host_run.h"

#include <QDir>
#include <QSignalSpy>

namespace qmtest {

QProcessEnvironment programEnvironment(const QString &home, const QString &loggingRules)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", QDir(home).filePath("data"));
    env.insert("XDG_CONFIG_HOME", QDir(home).filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("QT_LOGGING_RULES", loggingRules);
    // Each service address is overwritten whether or not this process's environment already set
    // it.
    for (const char *var : {"QUILLMERE_PAPER_SERVICE_URL", "QUILLMERE_NBER_URL", "QUILLMERE_ECONPAPERS_URL",
                            "QUILLMERE_REFERRER_URL", "QUILLMERE_MAKER_URL", "QUILLMERE_CROSSREF_URL"})
        env.insert(var, "http://127.0.0.1:9");
    return env;
}

HostRun runTestHost(const QString &home, const QString &script, const QMap<QString, QString> &env,
                    const QStringList &unset, int timeoutMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_DATA_HOME", QDir(home).filePath("data"));
    environment.insert("XDG_CONFIG_HOME", QDir(home).filePath("config"));
    environment.insert("XDG_CACHE_HOME", QDir(home).filePath("cache"));
    environment.insert("QUILLMERE_TEST_SCRIPT", script);
    for (const char *var : {"QUILLMERE_PAPER_SERVICE_URL", "QUILLMERE_NBER_URL", "QUILLMERE_ECONPAPERS_URL",
                            "QUILLMERE_REFERRER_URL", "QUILLMERE_MAKER_URL", "QUILLMERE_CROSSREF_URL"})
        environment.insert(var, "http://127.0.0.1:9");
    // Caller overrides go in after the defaults, so they win; removals come last and so also strip
    // anything set in `env`.
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        environment.insert(it.key(), it.value());
    for (const QString &var : unset)
        environment.remove(var);

    HostRun run;
    QProcess proc;
    proc.setProcessEnvironment(environment);
    proc.setProcessChannelMode(QProcess::MergedChannels);
    // The program path comes from this process's own environment, not from `environment`.
    proc.start(qEnvironmentVariable("QUILLMERE_TEST_HOST"), {});
    run.started = proc.waitForStarted();
    if (!run.started) {
        run.output = proc.errorString();
        return run;
    }
    // Waiting through the spy spins an event loop, so servers in this process can answer the host
    // meanwhile.
    QSignalSpy finished(&proc, &QProcess::finished);
    run.finished = finished.wait(timeoutMs);
    // On timeout the host is killed and reaped before reading, so output still holds everything
    // printed up to then.
    if (!run.finished) {
        proc.kill();
        proc.waitForFinished();
    }
    run.output = QString::fromUtf8(proc.readAll());
    run.exitStatus = proc.exitStatus();
    run.exitCode = proc.exitCode();
    return run;
}

} // namespace qmtest
