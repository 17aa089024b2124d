// The preference store persisted as one JSON file. Reads and writes of the file run
// on a single I/O thread, in the order they were issued; each write replaces the
// file atomically, so a crash never leaves half a file behind. Changes are written
// once per burst: a write waits for a short quiet time (kQuietTime, at most
// kLongestDelay after the burst's first change), so saving the journal selection or
// dragging a slider rewrites the file once, not once per key or step. Keys whose
// values the program does not read (null, objects, arrays that are not all text,
// numbers beyond 64 bits) are kept exactly as they were. A write changes only the keys
// this store changed since its last write: it reads the file again and lays those
// keys over it, so a key another writer stored meanwhile is never put back to a stale
// value.
#pragma once

#include "base/services.h"

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qm {

class JsonPreferenceStore final : public PreferenceStore {
public:
    explicit JsonPreferenceStore(QString filePath);
    ~JsonPreferenceStore() override;

    QCoro::Task<> ready() override;
    QVariant value(const QString &key) const override;
    QCoro::Task<> setValue(const QString &key, const QVariant &value) override;
    QCoro::Task<> remove(const QString &key) override;

    static constexpr std::chrono::milliseconds kQuietTime{250};
    static constexpr std::chrono::milliseconds kLongestDelay{1000};

    // Writes what is pending now and blocks until every write has reached the file.
    void flush();
    QString filePath() const { return m_path; }
    // How many times the file was replaced (diagnostics).
    int writeCount() const { return m_writeCount.load(); }

private:
    QCoro::Task<> persist();
    void writeNow();

    QString m_path;
    QThreadPool m_io;
    QHash<QString, QVariant> m_values;
    // Keys of the file whose values are none of the stored types, as they were.
    std::map<std::string, nlohmann::ordered_json> m_foreign;
    QFuture<void> m_loading;
    bool m_loaded = false;

    QTimer m_quiet;                          // restarted by each change of a burst
    std::chrono::steady_clock::time_point m_burstStart;
    std::shared_ptr<QPromise<void>> m_next; // the pending write, null when none
    // Keys changed since the last write: their new value, or null when removed.
    std::map<std::string, std::optional<nlohmann::ordered_json>> m_changed;
    std::atomic<int> m_writeCount{0};
};

} // namespace qm
