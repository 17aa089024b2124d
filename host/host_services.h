// The native services of the desktop: Qt's implementations of the interfaces the
// application reads from the registry.
#pragma once

#include "prefs/json_preference_store.h"
#include "base/services.h"

namespace host {

class StandardLocations final : public qm::FileLocations, public qm::DatabaseLocation {
public:
    QString applicationSupportPath() const override;
    QString databasesPath() const override;
};

// Opens http(s) addresses with a host in the default browser; open() reports
// whether the system took the address.
class DesktopUrlOpener final : public qm::UrlOpener {
public:
    bool canOpen(const QUrl &url) const override;
    bool open(const QUrl &url) override;
};

class SystemClipboard final : public qm::Clipboard {
public:
    void setText(const QString &text) override;
    QString text() const override;
};

// Registers the services in their fixed order.
void registerServices(StandardLocations &locations, qm::JsonPreferenceStore &preferences,
                      DesktopUrlOpener &opener, SystemClipboard &clipboard);

QString preferencesFile();

} // namespace host
