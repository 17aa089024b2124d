// `cmake --install` into a fresh prefix gives a program that starts and a desktop
// application: the program, its library (found through the RPATH, not the build tree),
// the reading fonts under share/quillmere/fonts (found beside the program, not through
// the source tree), the launcher entry, the metainfo, the icon and the manual pages,
// each clean under its validator. `cpack -G DEB` makes a Debian package of the same
// files with its Depends worked out.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The same id names the launcher entry, the metainfo and both icon files, and it is the entry's
// expected Icon value.
const QString kAppId = QStringLiteral("io.github.quillmere.Quillmere");

// exitCode stays -1 unless the process ran and exited normally, so checking for exitCode == 0 also
// rules out a failed start, a crash and a timeout.
struct Run {
    int exitCode = -1;
    QString out; // standard output and error together
};

// run() executes a tool to completion with both output channels merged, optionally in a given
// working directory, and gives up after timeoutMs (two minutes by default).
Run run(const QString &program, const QStringList &arguments, const QString &workingDir = {}, int timeoutMs = 120000)
{
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDir.isEmpty())
        proc.setWorkingDirectory(workingDir);
    proc.start(program, arguments);
    Run result;
    // If the program cannot start, the output is the program's name plus Qt's error text, and the
    // code stays -1.
    if (!proc.waitForStarted()) {
        result.out = program + QStringLiteral(": ") + proc.errorString();
        return result;
    }
    // When the time runs out the process is killed and a note is recorded; whatever it printed
    // before that is still appended below.
    if (!proc.waitForFinished(timeoutMs)) {
        proc.kill();
        proc.waitForFinished();
        result.out = program + QStringLiteral(" did not finish\n");
    }
    result.out += QString::fromUtf8(proc.readAll());
    // A killed or crashed process counts as CrashExit, so its code stays -1.
    if (proc.exitStatus() == QProcess::NormalExit)
        result.exitCode = proc.exitCode();
    return result;
}

// A file that cannot be opened gives an empty string, and callers treat empty text as a missing
// file.
QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// <build>/host/quillmere -> <build>
QString buildDir()
{
    // QUILLMERE_BIN is <build>/host/quillmere, so its folder is <build>/host and "/.." leads to
    // <build>.
    return QDir::cleanPath(QFileInfo(qEnvironmentVariable("QUILLMERE_BIN")).dir().absolutePath() + "/..");
}

QString sourceDir()
{
    // The source root lies two levels above QM_TEST_DATA; cleanPath resolves the "..".
    return QDir::cleanPath(qEnvironmentVariable("QM_TEST_DATA") + "/../..");
}

// The project's version, as the top CMakeLists.txt declares it.
QString projectVersion()
{
    // For a line "project(Quillmere VERSION 1.4.0" this gives "1.4.0"; it gives an empty string
    // when there is no match or the file cannot be read.
    static const QRegularExpression re(QStringLiteral("project\\(Quillmere\\s+VERSION\\s+([0-9.]+)"));
    return re.match(readText(sourceDir() + "/CMakeLists.txt")).captured(1);
}

bool haveWebFonts()
{
    // The font checks below apply only when the source tree holds the fetched web-font packages.
    return QDir(sourceDir() + "/third_party/fonts/node_modules").exists();
}

// The long options a usage text names ("--listen", "--cache-minutes", ...).
QStringList longOptions(const QString &text)
{
    // The lookbehind skips dashes that follow a word character or another dash, so "[--listen
    // ADDR]" gives "--listen" while "a--b" gives nothing. Duplicates are dropped, and the first
    // occurrence of each option is kept.
    static const QRegularExpression re(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
    QStringList options;
    for (auto it = re.globalMatch(text); it.hasNext();)
        options << it.next().captured(0);
    options.removeDuplicates();
    return options;
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT
private:
    // The temporary folder lives as long as the test object, so the prefix installed once in
    // initTestCase serves every slot.
    QTemporaryDir m_tmp;
    QString m_prefix;

private slots:
    void initTestCase()
    {
        const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        QVERIFY2(!cmake.isEmpty(), "cmake is not on the PATH");
        QVERIFY(m_tmp.isValid());
        m_prefix = m_tmp.filePath("prefix");
        // If the install fails, initTestCase fails, and Qt Test then runs none of the other slots.
        const Run install = run(cmake, {"--install", buildDir(), "--prefix", m_prefix});
        QVERIFY2(install.exitCode == 0, qPrintable(install.out));
    }

    void theInstalledProgramStarts()
    {
        const QString program = m_prefix + "/bin/quillmere";
        QVERIFY(QFileInfo(program).isExecutable());
        // The library is the program's own: in lib/quillmere, not loose in lib.
        QVERIFY(QFileInfo::exists(m_prefix + "/lib/quillmere/libApp.so"));
        QVERIFY(!QFileInfo::exists(m_prefix + "/lib/libApp.so"));
        int fontFiles = 0;
        // Web fonts are counted in every subfolder of the installed fonts directory.
        for (QDirIterator it(m_prefix + "/share/quillmere/fonts", {"*.woff2", "*.woff"}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++fontFiles;
        if (haveWebFonts())
            QVERIFY(fontFiles > 0);

        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", m_tmp.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_tmp.filePath("config"));
        env.insert("QT_LOGGING_RULES", "quillmere.window.debug=true;quillmere.fonts.debug=true");
        // Removing the loader and QML search paths, along with the font override, means the
        // program has only its RPATH and the install layout to find its library, QML modules and
        // fonts.
        env.remove("LD_LIBRARY_PATH");
        env.remove("QML_IMPORT_PATH");
        env.remove("QML2_IMPORT_PATH");
        env.remove("QUILLMERE_FONT_DIR");
        for (const char *var : {"QUILLMERE_PAPER_SERVICE_URL", "QUILLMERE_NBER_URL", "QUILLMERE_ECONPAPERS_URL",
                                "QUILLMERE_REFERRER_URL", "QUILLMERE_MAKER_URL"})
            env.insert(var, "http://127.0.0.1:9");
        proc.setProcessEnvironment(env);
        // The working directory is the temporary folder, so nothing can be found relative to the
        // build tree.
        proc.setWorkingDirectory(m_tmp.path());
        proc.start(program, {});
        QVERIFY2(proc.waitForStarted(), qPrintable(proc.errorString()));
        QString err;
        QElapsedTimer clock;
        clock.start();
        // The reading fonts are found once the window has drawn its first frame.
        while (!(err.contains("Window shown: Quillmere") && err.contains("font faces from")) &&
               clock.elapsed() < 30000 && proc.state() == QProcess::Running) {
            proc.waitForReadyRead(200);
            err += QString::fromUtf8(proc.readAllStandardError());
        }
        QVERIFY2(err.contains("Window shown: Quillmere"), qPrintable(err));
        // The fonts come from the prefix only.
        const QString fontsDir = QDir::cleanPath(m_prefix + "/share/quillmere/fonts");
        // The expected log line reads "Indexed N font faces from DIR in ...", and the directory is
        // captured up to the next space.
        const QRegularExpression loaded(QStringLiteral("Indexed (\\d+) font faces from (\\S*) in"));
        const auto m = loaded.match(err);
        QVERIFY2(m.hasMatch(), qPrintable(err));
        if (haveWebFonts()) {
            // The directory must be the cleaned prefix path exactly, not a source or build path.
            QCOMPARE(m.captured(2), fontsDir);
            QVERIFY(m.captured(1).toInt() > 0);
        }
        proc.terminate(); // SIGTERM: an orderly end
        QVERIFY(proc.waitForFinished(20000));
        err += QString::fromUtf8(proc.readAllStandardError());
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QVERIFY2(proc.exitCode() == 0, qPrintable(err));
        // These texts appear in the QML engine's error when an imported module cannot be found, so
        // their absence means every import resolved from the install.
        QVERIFY2(!err.contains("is not installed") && !err.contains("module \""), qPrintable(err));
    }

    // In a real X session the installed program's window carries the icon (256 pixels,
    // drawn) and the class the launcher entry names as StartupWMClass.
    void theWindowCarriesTheIconInAnXSession()
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString xdotool = QStandardPaths::findExecutable("xdotool");
        const QString xprop = QStandardPaths::findExecutable("xprop");
        if (xvfb.isEmpty() || xdotool.isEmpty() || xprop.isEmpty())
            QSKIP("Xvfb, xdotool or xprop (x11-utils) is not installed");
        // Xvfb takes the first free display itself and says which on standard output.
        QProcess server;
        // The loop below reads standard output until the server's newline-ended display number
        // arrives, waiting at most ten seconds.
        server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp"});
        QVERIFY(server.waitForStarted());
        auto stopServer = qScopeGuard([&server] {
            server.terminate();
            server.waitForFinished(5000);
        });
        QByteArray displayNumber;
        QElapsedTimer serverClock;
        serverClock.start();
        while (!displayNumber.contains('\n') && serverClock.elapsed() < 10000 && server.state() == QProcess::Running) {
            server.waitForReadyRead(200);
            displayNumber += server.readAllStandardOutput();
        }
        QVERIFY2(displayNumber.contains('\n'), server.readAllStandardError().constData());
        // For example, an output of "3\n" becomes the display name ":3".
        const QString displayName = QStringLiteral(":") + QString::fromLatin1(displayNumber.trimmed());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", displayName);
        // These folders are separate from the ones theInstalledProgramStarts used, so this run
        // also starts with an empty profile.
        env.insert("XDG_DATA_HOME", m_tmp.filePath("x-data"));
        env.insert("XDG_CONFIG_HOME", m_tmp.filePath("x-config"));
        env.insert("XDG_CACHE_HOME", m_tmp.filePath("x-cache"));
        env.insert("QT_LOGGING_RULES", "quillmere.window.debug=true");
        env.remove("LD_LIBRARY_PATH");
        for (const char *var : {"QUILLMERE_PAPER_SERVICE_URL", "QUILLMERE_NBER_URL", "QUILLMERE_ECONPAPERS_URL",
                                "QUILLMERE_REFERRER_URL", "QUILLMERE_MAKER_URL", "QUILLMERE_CROSSREF_URL"})
            env.insert(var, "http://127.0.0.1:9");
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(m_prefix + "/bin/quillmere", {});
        QVERIFY2(proc.waitForStarted(), qPrintable(proc.errorString()));
        // The guard ends the program, or kills it if it has not exited within 20 seconds, on every
        // way out of this slot.
        auto stopProgram = qScopeGuard([&proc] {
            proc.terminate();
            if (!proc.waitForFinished(20000))
                proc.kill();
        });
        QString out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains("Window shown: Quillmere") && clock.elapsed() < 30000 &&
               proc.state() == QProcess::Running) {
            proc.waitForReadyRead(200);
            out += QString::fromUtf8(proc.readAll());
        }
        QVERIFY2(out.contains("Window shown: Quillmere"), qPrintable(out));

        // The helper runs an X tool with DISPLAY set in that tool's environment only, waits up to
        // 20 seconds and returns its standard output.
        const auto x = [&](const QString &program, const QStringList &arguments) {
            QProcess tool;
            QProcessEnvironment toolEnv = QProcessEnvironment::systemEnvironment();
            toolEnv.insert("DISPLAY", displayName);
            tool.setProcessEnvironment(toolEnv);
            tool.start(program, arguments);
            tool.waitForFinished(20000);
            return QString::fromUtf8(tool.readAllStandardOutput());
        };
        // The icon is set once the window's first picture is on screen: asked again
        // until it is there.
        QStringList windows;
        QString icon;
        QString wmClass;
        QElapsedTimer iconClock;
        iconClock.start();
        while (icon.isEmpty() && iconClock.elapsed() < 15000) {
            // "xdotool search --pid" prints one window id per line, and empty lines are dropped.
            windows = x(xdotool, {"search", "--pid", QString::number(proc.processId())}).split('\n', Qt::SkipEmptyParts);
            for (const QString &window : windows) {
                // "-len 1000000" stops xprop from cutting off the long icon property, and "32c"
                // prints it as 32-bit decimal numbers separated by ", ".
                const QString props = x(xprop, {"-id", window, "-len", "1000000", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON", "WM_CLASS"});
                static const QRegularExpression iconRe(QStringLiteral("_NET_WM_ICON\\(CARDINAL\\) = ([0-9, ]+)"));
                static const QRegularExpression classRe(QStringLiteral("WM_CLASS\\(STRING\\) = (.*)"));
                // When several windows carry an icon, the last match wins, and the WM_CLASS from
                // the same window is kept with it.
                if (const auto m = iconRe.match(props); m.hasMatch()) {
                    icon = m.captured(1);
                    wmClass = classRe.match(props).captured(1);
                }
            }
            if (icon.isEmpty())
                QTest::qWait(100);
        }
        QVERIFY2(!windows.isEmpty(), "no window of the program");
        QVERIFY2(!icon.isEmpty(), "no window has an icon");
        // width, height, then ARGB pixels by rows: transparent corner, opaque middle.
        const QStringList values = icon.split(QStringLiteral(", "));
        // A 256x256 image needs 2 + 65536 numbers; more are allowed, for example further image
        // sizes that follow.
        QVERIFY2(values.size() >= 2 + 256 * 256, qPrintable(QString::number(values.size())));
        QCOMPARE(values[0].toInt(), 256);
        QCOMPARE(values[1].toInt(), 256);
        // values[2] is the pixel at (0,0). Shifting right by 24 leaves the alpha byte, which must
        // be 0 there.
        QCOMPARE(values[2].toUInt() >> 24, 0u);
        // The pixel at row 128, column 128 sits at index 2 + 128*256 + 128 = 32898 and must be
        // fully opaque (alpha 255).
        QCOMPARE(values[2 + 128 * 256 + 128].toUInt() >> 24, 255u);

        // In INI format the key "Desktop Entry/StartupWMClass" reads StartupWMClass from the
        // [Desktop Entry] group.
        QSettings desktop(m_prefix + "/share/applications/" + kAppId + ".desktop", QSettings::IniFormat);
        const QString startupClass = desktop.value("Desktop Entry/StartupWMClass").toString();
        QVERIFY(!startupClass.isEmpty());
        // xprop prints WM_CLASS as quoted strings, so the class counts as present only as a whole
        // quoted value.
        QVERIFY2(wmClass.contains(QLatin1Char('"') + startupClass + QLatin1Char('"')), qPrintable(wmClass));
    }

    void theLauncherEntryIsValid()
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is missing (Debian package desktop-file-utils)");
        const QString entry = m_prefix + "/share/applications/" + kAppId + ".desktop";
        QVERIFY2(QFileInfo::exists(entry), qPrintable(entry));
        const Run check = run(validator, {entry});
        QVERIFY2(check.exitCode == 0, qPrintable(check.out));
        // An exit code of 0 alone would still allow hints, so the output must also be empty.
        QVERIFY2(check.out.trimmed().isEmpty(), qPrintable(check.out)); // not even a hint

        // It starts the installed program and names the installed icon.
        QSettings desktop(entry, QSettings::IniFormat);
        desktop.beginGroup("Desktop Entry");
        // Only the first word of Exec is compared; any arguments after the space are ignored.
        const QString exec = desktop.value("Exec").toString().section(QLatin1Char(' '), 0, 0);
        QCOMPARE(exec, QStringLiteral("quillmere"));
        QVERIFY(QFileInfo(m_prefix + "/bin/" + exec).isExecutable());
        // Icon must be the bare id, so that the desktop looks it up in the icon theme instead of
        // at a file path.
        QCOMPARE(desktop.value("Icon").toString(), kAppId);
    }

    void theIconIsInstalledScalableAndAt256Pixels()
    {
        const QString svg = m_prefix + "/share/icons/hicolor/scalable/apps/" + kAppId + ".svg";
        const QString svgText = readText(svg);
        QVERIFY2(svgText.contains("<svg") && svgText.contains("viewBox"), qPrintable(svg));
        const QString png = m_prefix + "/share/icons/hicolor/256x256/apps/" + kAppId + ".png";
        // QImageReader reports the format and size from the file header; read() then decodes the
        // whole image.
        QImageReader reader(png);
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.size(), QSize(256, 256));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        // Drawn, not blank: the corners are transparent, the middle is not.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(128, 128)), 255);
    }

    void theMetainfoIsValidAndNamesThisRelease()
    {
        const QString metainfo = m_prefix + "/share/metainfo/" + kAppId + ".metainfo.xml";
        const QString text = readText(metainfo);
        QVERIFY2(!text.isEmpty(), qPrintable(metainfo));
        // The version comes from CMakeLists.txt, so the metainfo must name the release being
        // built.
        const QString version = projectVersion();
        QVERIFY(!version.isEmpty());
        QVERIFY2(text.contains(QStringLiteral("<release version=\"%1\"").arg(version)), qPrintable(text));
        QVERIFY(text.contains("<id>" + kAppId + "</id>"));
        QVERIFY(text.contains("<launchable type=\"desktop-id\">" + kAppId + ".desktop</launchable>"));
        QVERIFY(text.contains("<content_rating"));

        const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
        if (validator.isEmpty())
            QSKIP("appstreamcli is missing (Debian package appstream)");
        // "--no-net" keeps the validator from checking URLs over the network.
        const Run check = run(validator, {"validate", "--no-net", metainfo});
        QVERIFY2(check.exitCode == 0, qPrintable(check.out));
        // No error, warning or info; only the pedantic note on the upper-case id.
        static const QRegularExpression issue(QStringLiteral("^[EWI]: "), QRegularExpression::MultilineOption);
        QVERIFY2(!issue.match(check.out).hasMatch(), qPrintable(check.out));
    }

    void theManualPagesAreLintClean_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("program");
        QTest::newRow("quillmere(1)") << "quillmere.1" << "quillmere";
        QTest::newRow("quillmere-gateway(1)") << "quillmere-gateway.1" << "quillmere-gateway";
    }

    void theManualPagesAreLintClean()
    {
        QFETCH(QString, page);
        QFETCH(QString, program);
        const QString path = m_prefix + "/share/man/man1/" + page;
        const QString text = readText(path);
        QVERIFY2(!text.isEmpty(), qPrintable(path));
        // Each mdoc section must start with a line ".Sh NAME", for example ".Sh EXIT STATUS".
        for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES",
                                    "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
            QVERIFY2(text.contains(QStringLiteral(".Sh %1\n").arg(QLatin1String(section))), section);
        QVERIFY(text.contains(".Nm " + program + "\n"));

        const QString mandoc = QStandardPaths::findExecutable(QStringLiteral("mandoc"));
        if (mandoc.isEmpty())
            QSKIP("mandoc is missing (Debian package mandoc)");
        // "-W style" reports messages at style level and above, so even style notes count as
        // failures below.
        const Run lint = run(mandoc, {"-Tlint", "-W", "style", path});
        // Every message fails, except that the system's manual database does not know
        // the two pages of this prefix yet, which lie here side by side.
        QStringList messages;
        for (const QString &line : lint.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.contains("outdated mandoc.db"))
                continue; // about the system's database, not the page
            static const QRegularExpression sibling(
                QStringLiteral("referenced manual not found: Xr (quillmere|quillmere-gateway) 1"));
            const auto m = sibling.match(line);
            // A cross-reference to the other page passes only when that page really lies beside
            // this one in the prefix.
            if (m.hasMatch() && QFileInfo::exists(m_prefix + "/share/man/man1/" + m.captured(1) + ".1"))
                continue;
            messages << line;
        }
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    }

    // Every option the gateway's usage text names has its entry in the manual page.
    void theGatewayPageDocumentsEveryOption()
    {
        // The gateway gets 20 seconds to print its usage, and it must exit normally with code 0.
        const Run help = run(m_prefix + "/bin/quillmere-gateway", {"--help"}, {}, 20000);
        QCOMPARE(help.exitCode, 0);
        const QStringList options = longOptions(help.out);
        // Requiring two known options keeps the loop below from passing without checking anything
        // when no options are parsed.
        QVERIFY2(options.contains("--listen") && options.contains("--cache-minutes"), qPrintable(help.out));
        const QString page = readText(m_prefix + "/share/man/man1/quillmere-gateway.1");
        for (const QString &option : options) {
            // For "--cache-minutes", mid(2) gives "cache-minutes" and escaping each dash gives
            // "cache\-minutes", so the page must contain ".It Fl \-cache\-minutes".
            const QString entry = QStringLiteral(".It Fl \\-") + option.mid(2).replace("-", "\\-");
            QVERIFY2(page.contains(entry), qPrintable(option + " is not described"));
        }
    }

    // The Debian package: built from this build (or given as QM_DEB_FILE), it holds the
    // installed files under /usr and depends on the libraries and QML modules it needs.
    void theDebianPackageHoldsTheProgramAndItsDependencies()
    {
        const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
        if (dpkgDeb.isEmpty())
            QSKIP("dpkg-deb is missing: not a Debian system");
        // A ready-made package named in QM_DEB_FILE skips the cpack build below.
        QString deb = qEnvironmentVariable("QM_DEB_FILE");
        if (deb.isEmpty()) {
            // Without dpkg-shlibdeps, cpack cannot work out Depends from the linked libraries, so
            // the test is skipped.
            if (QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
                QSKIP("dpkg-shlibdeps is missing (Debian package dpkg-dev)");
            const QString cpack = QStandardPaths::findExecutable(QStringLiteral("cpack"));
            QVERIFY2(!cpack.isEmpty(), "cpack is not on the PATH");
            const QString out = m_tmp.filePath("deb");
            // cpack runs in the build folder with the build's CPackConfig.cmake and writes into a
            // fresh folder, with up to five minutes allowed.
            const Run pack = run(cpack, {"-G", "DEB", "-B", out, "--config", buildDir() + "/CPackConfig.cmake"},
                                 buildDir(), 300000);
            QVERIFY2(pack.exitCode == 0, qPrintable(pack.out));
            const QStringList debs = QDir(out).entryList({"*.deb"}, QDir::Files);
            // Exactly one .deb must come out, so there is no doubt about which file is checked.
            QCOMPARE(debs.size(), 1);
            deb = QDir(out).filePath(debs.first());
        }

        const Run info = run(dpkgDeb, {"--info", deb});
        QVERIFY2(info.exitCode == 0, qPrintable(info.out));
        // The control data is printed so that a failing run shows what the package declared.
        qInfo().noquote() << info.out;
        // dpkg-deb --info prints each control field indented by one space, as in " Package:
        // quillmere"; the multiline anchors find it, and a missing field gives an empty string.
        const auto field = [&](const QString &name) {
            const QRegularExpression re(QStringLiteral("^ %1: (.*)$").arg(name), QRegularExpression::MultilineOption);
            return re.match(info.out).captured(1).trimmed();
        };
        QCOMPARE(field("Package"), QStringLiteral("quillmere"));
        QCOMPARE(field("Version"), projectVersion());
        QVERIFY(!field("Maintainer").isEmpty());
        QVERIFY(!field("Description").isEmpty());
        QStringList depends;
        // Each Depends entry is cut at its first space, so "libc6 (>= 2.34)" becomes "libc6".
        for (const QString &d : field("Depends").split(QLatin1Char(','), Qt::SkipEmptyParts))
            depends << d.trimmed().section(QLatin1Char(' '), 0, 0);
        // Worked out from the linked libraries ...
        for (const char *library : {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6quick6", "libqt6qml6",
                                    "libqt6network6", "libsqlite3-0"})
            QVERIFY2(depends.contains(QLatin1String(library)), qPrintable(library + (": " + field("Depends"))));
        // ... and the QML modules the screens import, which no library names.
        for (const char *module : {"qml6-module-qtquick", "qml6-module-qtquick-controls",
                                   "qml6-module-qtquick-layouts", "qml6-module-qtquick-dialogs",
                                   "qml6-module-qtquick-shapes", "qml6-module-qtqml-workerscript",
                                   "qml6-module-qt-labs-folderlistmodel"})
            QVERIFY2(depends.contains(QLatin1String(module)), qPrintable(module + (": " + field("Depends"))));
        // Every QML module a screen imports comes from a package the package depends on.
        const QString dpkgQuery = QStandardPaths::findExecutable(QStringLiteral("dpkg-query"));
        QVERIFY(!dpkgQuery.isEmpty());
        // A line such as "import QtQuick.Controls" gives "QtQuick.Controls"; anything after the
        // next space is not captured.
        static const QRegularExpression importRe(QStringLiteral("^import\\s+([A-Za-z][\\w.]*)"),
                                                 QRegularExpression::MultilineOption);
        QSet<QString> modules;
        // Every .qml file under the source's app folder is scanned, including subfolders.
        for (QDirIterator it(sourceDir() + "/app", {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString qml = readText(it.next());
            for (auto m = importRe.globalMatch(qml); m.hasNext();)
                modules << m.next().captured(1);
        }
        modules.remove(QStringLiteral("Quillmere")); // the program's own, inside libApp.so
        // Requiring QtQuick.Controls shows that the scan found imports at all.
        QVERIFY2(modules.contains("QtQuick.Controls"), qPrintable(QStringList(modules.values()).join(' ')));
        // Module folders are looked up under the QML import path of the Qt this test runs against.
        const QString qmlRoot = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
        for (const QString &module : modules) {
            // For example, "QtQuick.Controls" becomes <qmlRoot>/QtQuick/Controls/qmldir.
            const QString qmldir = qmlRoot + "/" + QString(module).replace('.', '/') + "/qmldir";
            // dpkg-query --search prints "package: path", or "package:arch: path"; the text before
            // the first ':' is the package name in both forms.
            const Run owner = run(dpkgQuery, {"--search", qmldir});
            QVERIFY2(owner.exitCode == 0, qPrintable(module + ": " + owner.out));
            const QString package = owner.out.section(QLatin1Char(':'), 0, 0).trimmed();
            QVERIFY2(depends.contains(package), qPrintable(module + " needs " + package + ": " + field("Depends")));
        }
        // Nothing in Depends twice.
        QCOMPARE(QSet<QString>(depends.begin(), depends.end()).size(), depends.size());

        // --contents lists every entry in the package's data archive, one per line.
        const Run contents = run(dpkgDeb, {"--contents", deb});
        QVERIFY2(contents.exitCode == 0, qPrintable(contents.out));
        qInfo().noquote() << contents.out;
        QStringList paths;
        for (const QString &line : contents.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            paths << line.section(QLatin1Char(' '), -1); // "-rwxr-xr-x root/root 123 date ./usr/bin/x"
        const QStringList expected = {
            "./usr/bin/quillmere",
            "./usr/bin/quillmere-gateway",
            "./usr/lib/quillmere/libApp.so",
            "./usr/share/applications/" + kAppId + ".desktop",
            "./usr/share/metainfo/" + kAppId + ".metainfo.xml",
            "./usr/share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
            "./usr/share/icons/hicolor/256x256/apps/" + kAppId + ".png",
            "./usr/share/man/man1/quillmere.1",
            "./usr/share/man/man1/quillmere-gateway.1",
        };
        for (const QString &path : expected)
            QVERIFY2(paths.contains(path), qPrintable(path + " is missing from the package"));
        if (haveWebFonts()) {
            // Installed fonts must end in .woff or .woff2 under usr/share/quillmere/fonts.
            const auto fonts = paths.filter(QRegularExpression("^\\./usr/share/quillmere/fonts/.*\\.woff2?$"));
            QVERIFY2(!fonts.isEmpty(), "no web fonts in the package");
        }
        // Everything under /usr, and nothing of the build: no tests, headers or static libraries.
        for (const QString &path : paths) {
            // "./" is the archive's root entry; every other path must lie under usr.
            QVERIFY2(path == "./" || path.startsWith("./usr/"), qPrintable(path));
            // Any name containing "test_" or "_test", and any file ending in ".a" or ".h", counts
            // as a build leftover.
            QVERIFY2(!path.contains("test_") && !path.contains("_test") && !path.endsWith(".a") && !path.endsWith(".h"),
                     qPrintable(path));
        }
    }
};

// The test process itself opens no window; every window here belongs to a child process.
QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
