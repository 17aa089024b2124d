// In-memory stand-ins for the native services, for tests.
#pragma once

#include "base/services.h"

#include <QHash>
#include <QList>
#include <QTemporaryDir>

#include <memory>

namespace qmtest {

// Typed store kept in memory; writes complete at once.
class MemoryPreferenceStore final : public qm::PreferenceStore {
public:
    QCoro::Task<> ready() override { co_return; }
    QVariant value(const QString &key) const override { return values.value(key); }
    QCoro::Task<> setValue(const QString &key, const QVariant &v) override;
    QCoro::Task<> remove(const QString &key) override
    {
        values.remove(key);
        co_return;
    }
    QHash<QString, QVariant> values;
    int writes = 0;
};

class FakeLocations final : public qm::DatabaseLocation, public qm::FileLocations {
public:
    QString databasesPath() const override { return path; }
    QString applicationSupportPath() const override { return path; }
    QString path;
};

class FakeUrlOpener final : public qm::UrlOpener {
public:
    bool canOpen(const QUrl &url) const override
    {
        asked.append(url);
        return canOpenAnswer;
    }
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return openAnswer;
    }
    bool canOpenAnswer = true;
    bool openAnswer = true; // what open() reports (false: the system failed to open)
    mutable QList<QUrl> asked;
    QList<QUrl> opened;
};

class FakeClipboard final : public qm::Clipboard {
public:
    void setText(const QString &t) override { content = t; }
    QString text() const override { return content; }
    QString content;
};

// Installs fakes of every service into the registry, with the database in a fresh
// temporary folder. Resets the paper database connection so the next use opens the
// file in that folder.
struct FakeServices {
    FakeServices();
    ~FakeServices();
    QString databaseFile() const;

    QTemporaryDir dir;
    MemoryPreferenceStore preferences;
    FakeLocations locations;
    FakeUrlOpener opener;
    FakeClipboard clipboard;
};

} // namespace qmtest
