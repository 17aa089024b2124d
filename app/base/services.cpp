/*
 * Holds the process-wide service registry and the typed reads of PreferenceStore. Each getter
 * fetches the raw QVariant through the virtual value() and passes it to typed(). typed() answers
 * nullopt for an absent key, converts on an exact type match, and throws PreferenceTypeError on
 * any other stored type.
 */
#include "base/services.h"

namespace qm {

Services &Services::instance()
{
    // A function-local static, built on first use and shared by every caller of services().
    static Services registry;
    return registry;
}

namespace {
template<typename T>
std::optional<T> typed(const QVariant &v, QMetaType::Type type, const QString &key)
{
    if (!v.isValid())
        return std::nullopt;
    // The match is on the exact metatype id, with no conversion: a value stored as a plain int
    // (QMetaType::Int) makes getInt throw, because getInt expects LongLong.
    if (v.metaType().id() != type)
        throw PreferenceTypeError(QStringLiteral("Preference \"%1\" is stored as %2, not %3")
                                      .arg(key, QString::fromLatin1(v.metaType().name()),
                                           QString::fromLatin1(QMetaType(type).name()))
                                      .toStdString());
    return v.value<T>();
}
} // namespace

std::optional<double> PreferenceStore::getDouble(const QString &key) const
{
    return typed<double>(value(key), QMetaType::Double, key);
}
std::optional<qint64> PreferenceStore::getInt(const QString &key) const
{
    return typed<qint64>(value(key), QMetaType::LongLong, key);
}
std::optional<bool> PreferenceStore::getBool(const QString &key) const
{
    return typed<bool>(value(key), QMetaType::Bool, key);
}
std::optional<QString> PreferenceStore::getString(const QString &key) const
{
    return typed<QString>(value(key), QMetaType::QString, key);
}
std::optional<QStringList> PreferenceStore::getStringList(const QString &key) const
{
    return typed<QStringList>(value(key), QMetaType::QStringList, key);
}

} // namespace qm
