#include "host_services.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

namespace host {

QString StandardLocations::applicationSupportPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString StandardLocations::databasesPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool DesktopUrlOpener::canOpen(const QUrl &url) const
{
    // Only web pages go to the browser. QUrl calls "https:///x" valid and reads
    // "www.x.org" or "//host" as relative addresses, so scheme and host are checked
    // here rather than trusted.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool DesktopUrlOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void SystemClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

QString SystemClipboard::text() const
{
    return QGuiApplication::clipboard()->text();
}

QString preferencesFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("preferences.json"));
}

void registerServices(StandardLocations &locations, qm::JsonPreferenceStore &preferences,
                      DesktopUrlOpener &opener, SystemClipboard &clipboard)
{
    qm::Services &registry = qm::services();
    // 1. In-application web view: no screen shows web content, so nothing is registered.
    registry.fileLocations = &locations;  // 2. file-system locations
    registry.preferences = &preferences;  // 3. key-value preferences
    registry.database = &locations;       // 4. SQLite (where the databases live)
    registry.urlOpener = &opener;         // 5. URL opener
    // 6. System web view: likewise unused, nothing is registered.
    registry.clipboard = &clipboard;      // the clipboard of the paper actions
}

} // namespace host
