#include "prefs/json_preference_store.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

Q_LOGGING_CATEGORY(lcPrefs, "quillmere.preferences")

namespace qm {

using nlohmann::ordered_json;

namespace {

QVariant fromJson(const ordered_json &j)
{
    switch (j.type()) {
    case ordered_json::value_t::boolean: return j.get<bool>();
    case ordered_json::value_t::number_integer: return QVariant::fromValue<qint64>(j.get<qint64>());
    case ordered_json::value_t::number_unsigned: return QVariant::fromValue<qint64>(qint64(j.get<quint64>()));
    case ordered_json::value_t::number_float: return j.get<double>();
    case ordered_json::value_t::string: return QString::fromStdString(j.get<std::string>());
    case ordered_json::value_t::array: {
        QStringList list;
        for (const auto &e : j)
            if (e.is_string())
                list << QString::fromStdString(e.get<std::string>());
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

QHash<QString, QVariant> loadFile(const QString &path)
{
    QHash<QString, QVariant> values;
    QFile file(path);
    if (!file.exists())
        return values;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPrefs).noquote() << "Could not read preferences from" << path << ":" << file.errorString();
        return values;
    }
    const QByteArray bytes = file.readAll();
    const auto j = ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        // Keep the unreadable file for inspection; start from the defaults.
        const QString aside = path + QStringLiteral(".unreadable");
        QFile::remove(aside);
        QFile::copy(path, aside);
        qCWarning(lcPrefs).noquote() << "Preferences file" << path << "is not valid JSON; a copy was kept at" << aside;
        return values;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        QVariant v = fromJson(it.value());
        if (v.isValid())
            values.insert(QString::fromStdString(it.key()), v);
    }
    return values;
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
    m_loading = QtConcurrent::run(&m_io, [this] {
        auto values = loadFile(m_path);
        m_values = std::move(values); // written before m_loading finishes; read only after
    });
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
    co_await persist();
}

QCoro::Task<> JsonPreferenceStore::remove(const QString &key)
{
    co_await ready();
    if (m_values.remove(key))
        co_await persist();
}

QCoro::Task<> JsonPreferenceStore::persist()
{
    // Keys sorted so the file is stable between writes.
    QStringList keys = m_values.keys();
    keys.sort();
    ordered_json j = ordered_json::object();
    for (const auto &k : keys)
        j[k.toStdString()] = toJson(m_values.value(k));
    const QByteArray content = QByteArray::fromStdString(j.dump(2));
    // The future is kept in a local: temporaries inside a co_await expression are
    // not reliably handled by every compiler.
    QFuture<void> written = QtConcurrent::run(&m_io, [path = m_path, content] { writeFile(path, content); });
    co_await written;
}

void JsonPreferenceStore::flush()
{
    m_io.waitForDone();
}

} // namespace qm
