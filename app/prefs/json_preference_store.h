// The preference store persisted as one JSON file. Reads and writes of the file run
// on a single I/O thread, in the order they were issued; each write replaces the
// file atomically, so a crash never leaves half a file behind.
#pragma once

#include "shell/services.h"

#include <QHash>
#include <QThreadPool>
#include <QFuture>

namespace qm {

class JsonPreferenceStore final : public PreferenceStore {
public:
    explicit JsonPreferenceStore(QString filePath);
    ~JsonPreferenceStore() override;

    QCoro::Task<> ready() override;
    QVariant value(const QString &key) const override;
    QCoro::Task<> setValue(const QString &key, const QVariant &value) override;
    QCoro::Task<> remove(const QString &key) override;

    // Blocks until every write issued so far has reached the file.
    void flush();
    QString filePath() const { return m_path; }

private:
    QCoro::Task<> persist();

    QString m_path;
    QThreadPool m_io;
    QHash<QString, QVariant> m_values;
    QFuture<void> m_loading;
    bool m_loaded = false;
};

} // namespace qm
