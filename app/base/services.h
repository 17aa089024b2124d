// Interfaces of the native services the host program provides. The application
// reaches the platform only through these; tests register in-memory fakes.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QCoroTask>

#include <optional>
#include <stdexcept>

namespace qm {

// Raised when a stored preference has a different type from the one asked for.
class PreferenceTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Typed key-value preference store. Values are double, qint64, bool, QString or
// QStringList; the type a value was written with is the type it reads back with.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    // Completes once the stored values are in memory.
    virtual QCoro::Task<> ready() = 0;
    // The raw value, or an invalid QVariant when the key is absent. Only valid after ready().
    virtual QVariant value(const QString &key) const = 0;
    // Updates the in-memory copy at once; completes when the value is persisted.
    virtual QCoro::Task<> setValue(const QString &key, const QVariant &value) = 0;
    virtual QCoro::Task<> remove(const QString &key) = 0;

    // Typed reads: nullopt when absent, PreferenceTypeError when stored with another type.
    std::optional<double> getDouble(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
};

// Where the platform keeps this application's databases.
class DatabaseLocation {
public:
    virtual ~DatabaseLocation() = default;
    virtual QString databasesPath() const = 0;
};

// The system's opener of addresses (default browser).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool canOpen(const QUrl &url) const = 0;
    virtual bool open(const QUrl &url) = 0;
};

// Plain-text clipboard.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString &text) = 0;
    virtual QString text() const = 0;
};

// File-system locations (application support directory and the like).
class FileLocations {
public:
    virtual ~FileLocations() = default;
    virtual QString applicationSupportPath() const = 0;
};

// The registry the host fills at start and the application reads. The host owns
// the service objects; they outlive the application.
struct Services {
    FileLocations *fileLocations = nullptr;
    PreferenceStore *preferences = nullptr;
    DatabaseLocation *database = nullptr;
    UrlOpener *urlOpener = nullptr;
    Clipboard *clipboard = nullptr;

    static Services &instance();
};

inline Services &services() { return Services::instance(); }

} // namespace qm
