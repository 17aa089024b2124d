#include "prefs/json_preference_store.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcPrefs, "quillmere.preferences")

namespace qm {

using nlohmann::ordered_json;

namespace {

// The value as one of the stored types, or an invalid QVariant when it is none of
// them (it is then kept as it is, see m_foreign).
QVariant fromJson(const ordered_json &j)
{
    switch (j.type()) {
    case ordered_json::value_t::boolean: return j.get<bool>();
    case ordered_json::value_t::number_integer: return QVariant::fromValue<qint64>(j.get<qint64>());
    case ordered_json::value_t::number_unsigned:
        if (j.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return {};
        return QVariant::fromValue<qint64>(qint64(j.get<quint64>()));
    case ordered_json::value_t::number_float: return j.get<double>();
    case ordered_json::value_t::string: return QString::fromStdString(j.get<std::string>());
    case ordered_json::value_t::array: {
        QStringList list;
        for (const auto &e : j) {
            if (!e.is_string())
                return {};
            list << QString::fromStdString(e.get<std::string>());
        }
        return list;
    }
    default: return {};
    }
}

ordered_json toJson(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Double: return v.toDouble();
    case QMetaType::LongLong: return v.toLongLong();
    case QMetaType::QString: return v.toString().toStdString();
    case QMetaType::QStringList: {
        ordered_json arr = ordered_json::array();
        for (const auto &s : v.toStringList())
            arr.push_back(s.toStdString());
        return arr;
    }
    default: return nullptr;
    }
}

// Values are kept in one of the five stored types.
QVariant normalised(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::QString:
    case QMetaType::QStringList: return v;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::ULongLong: return QVariant::fromValue<qint64>(v.toLongLong());
    case QMetaType::Float: return v.toDouble();
    default: return {};
    }
}

struct Loaded {
    QHash<QString, QVariant> values;
    std::map<std::string, ordered_json> foreign;
};

Loaded loadFile(const QString &path)
{
    Loaded loaded;
    QHash<QString, QVariant> &values = loaded.values;
    QFile file(path);
    if (!file.exists())
        return loaded;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPrefs).noquote() << "Could not read preferences from" << path << ":" << file.errorString();
        return loaded;
    }
    const QByteArray bytes = file.readAll();
    const auto j = ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        // Keep the unreadable file for inspection; start from the defaults.
        const QString aside = path + QStringLiteral(".unreadable");
        QFile::remove(aside);
        QFile::copy(path, aside);
        qCWarning(lcPrefs).noquote() << "Preferences file" << path << "is not valid JSON; a copy was kept at" << aside;
        return loaded;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        QVariant v = fromJson(it.value());
        if (v.isValid())
            values.insert(QString::fromStdString(it.key()), v);
        else
            loaded.foreign[it.key()] = it.value();
    }
    return loaded;
}

// The file's content after this store's changes: the keys as the file holds them now
// (another writer may have changed some since this store read it), with the changed
// keys laid over them. A file that is missing or unreadable now gets this store's own
// keys. Keys are sorted so the file is stable between writes.
QByteArray mergedContent(const QString &path, const std::map<std::string, ordered_json> &own,
                         const std::map<std::string, std::optional<ordered_json>> &changed)
{
    std::map<std::string, ordered_json> keys;
    QFile file(path);
    bool read = false;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const auto j = ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (!j.is_discarded() && j.is_object()) {
            for (auto it = j.begin(); it != j.end(); ++it)
                keys[it.key()] = it.value();
            read = true;
        }
    }
    if (!read)
        keys = own;
    for (const auto &[key, value] : changed) {
        if (value)
            keys[key] = *value;
        else
            keys.erase(key);
    }
    ordered_json j = ordered_json::object();
    for (auto &[key, value] : keys)
        j[key] = std::move(value);
    return QByteArray::fromStdString(j.dump(2));
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        qCWarning(lcPrefs).noquote() << "Could not save preferences to" << path << ":" << file.errorString();
}

} // namespace

JsonPreferenceStore::JsonPreferenceStore(QString filePath)
    : m_path(std::move(filePath))
{
    m_io.setMaxThreadCount(1);
    m_io.setExpiryTimeout(-1);
    m_loading = QtConcurrent::run(&m_io, [this] {
        Loaded loaded = loadFile(m_path);
        // Written before m_loading finishes; read only after.
        m_values = std::move(loaded.values);
        m_foreign = std::move(loaded.foreign);
    });
    m_quiet.setSingleShot(true);
    QObject::connect(&m_quiet, &QTimer::timeout, [this] { writeNow(); });
}

JsonPreferenceStore::~JsonPreferenceStore()
{
    flush();
}

QCoro::Task<> JsonPreferenceStore::ready()
{
    if (!m_loaded) {
        co_await m_loading;
        m_loaded = true;
    }
}

QVariant JsonPreferenceStore::value(const QString &key) const
{
    return m_loaded ? m_values.value(key) : QVariant();
}

QCoro::Task<> JsonPreferenceStore::setValue(const QString &key, const QVariant &value)
{
    co_await ready();
    const QVariant v = normalised(value);
    if (!v.isValid())
        co_return; // not one of the stored types: nothing is written
    m_values.insert(key, v);
    m_foreign.erase(key.toStdString());
    m_changed[key.toStdString()] = toJson(v);
    co_await persist();
}

QCoro::Task<> JsonPreferenceStore::remove(const QString &key)
{
    co_await ready();
    const bool known = m_values.remove(key) > 0;
    const bool foreign = m_foreign.erase(key.toStdString()) > 0;
    if (known || foreign) {
        m_changed[key.toStdString()] = std::nullopt;
        co_await persist();
    }
}

QCoro::Task<> JsonPreferenceStore::persist()
{
    const auto now = std::chrono::steady_clock::now();
    if (!m_next) {
        m_next = std::make_shared<QPromise<void>>();
        m_next->start();
        m_burstStart = now;
    }
    // A burst that goes on is still written now and then.
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_burstStart);
    if (waited >= kLongestDelay)
        m_quiet.start(0);
    else
        m_quiet.start(std::min(kQuietTime, kLongestDelay - waited));
    // Kept in a local: temporaries inside a co_await expression are not reliably
    // handled by every compiler.
    QFuture<void> written = m_next->future();
    co_await written;
}

void JsonPreferenceStore::writeNow()
{
    m_quiet.stop();
    std::shared_ptr<QPromise<void>> done = std::move(m_next);
    m_next.reset();
    if (!done)
        return;
    // What this store holds, for a file that cannot be read back.
    std::map<std::string, ordered_json> own = m_foreign;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        own[it.key().toStdString()] = toJson(it.value());
    auto changed = std::exchange(m_changed, {});
    (void)QtConcurrent::run(&m_io, [this, path = m_path, own = std::move(own), changed = std::move(changed), done] {
        writeFile(path, mergedContent(path, own, changed));
        ++m_writeCount;
        done->finish();
    });
}

void JsonPreferenceStore::flush()
{
    writeNow();
    m_io.waitForDone();
}

} // namespace qm
