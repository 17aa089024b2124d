/*
 * Holds the reader's preferences in memory, fills them once from the registered preference store
 * and writes each change back without waiting for the write. The constructor queues
 * _loadPreferences, which waits for the store, reads the theme and auto-refresh settings and then
 * the eleven reading keys, and emits loadFinished when it ends, successful or not; whenLoaded lets
 * callers wait for that point. Setters change the field first, start a save coroutine that is not
 * awaited and then emit changed(), so readers see the new value before the store has written it.
 * Colours are saved as 64-bit integers of their ARGB value.
 */
#include "prefs/app_state.h"
#include "base/services.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcAppState, "quillmere.appstate")

namespace qm {

AppState::AppState(QObject *parent)
    : QObject(parent)
{
    // The load starts from the event loop, so listeners that subscribe right after
    // construction hear its one notification; it runs on without being awaited.
    QMetaObject::invokeMethod(this, [this] { _loadPreferences(); }, Qt::QueuedConnection);
}

AppState *AppState::instance()
{
    // A function-local static, so the instance is built on the first call only and every later
    // call returns the same pointer.
    static AppState *state = new AppState(nullptr); // lives until the program ends
    return state;
}

AppState *AppState::create(QQmlEngine *, QJSEngine *)
{
    AppState *state = instance();
    // QML gets the same object as C++ callers; C++ ownership keeps the JavaScript engine from
    // deleting it.
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

QCoro::Task<> AppState::_loadPreferences()
{
    // The object may be destroyed while the coroutine waits for the store; the guard lets it stop
    // instead of touching freed members.
    QPointer<AppState> self(this);
    PreferenceStore *store = services().preferences;
    if (!store) {
        qCWarning(lcAppState) << "No preference store registered; using the defaults.";
        // Without a store, loaded stays false but m_loadDone is set, so whenLoaded callers still
        // resume.
        m_loadDone = true;
        emit loadFinished();
        co_return;
    }
    co_await store->ready();
    if (!self)
        co_return;
    // Read before the try block, so a bad reading key cannot undo the theme or auto-refresh
    // values.
    _loadWindowPreferences(*store);
    // All eleven keys are read in one step; a value of the wrong type stops the load
    // at its key, keeps what was read before it and announces nothing.
    try {
        m_abstractFontSize = store->getDouble(QStringLiteral("abstractFontSize")).value_or(kDefaultAbstractFontSize);
        m_abstractSpacing = store->getDouble(QStringLiteral("abstractSpacing")).value_or(kDefaultAbstractSpacing);
        m_lowerBound = store->getInt(QStringLiteral("lowerBound")).value_or(kDefaultLowerBound);
        m_upperBound = store->getInt(QStringLiteral("upperBound")).value_or(kDefaultUpperBound);
        m_isBionic = store->getBool(QStringLiteral("isBionic")).value_or(false);
        m_bigFont = store->getBool(QStringLiteral("bigFont")).value_or(false);
        m_hideMeta = store->getBool(QStringLiteral("hideMeta")).value_or(false);
        m_isDatePriority = store->getBool(QStringLiteral("isDatePriority")).value_or(true);
        m_textColor = quint32(store->getInt(QStringLiteral("textColor")).value_or(kDefaultTextColor));
        m_backgroundColor = quint32(store->getInt(QStringLiteral("backgroundColor")).value_or(kDefaultBackgroundColor));
        m_fontFamily = store->getString(QStringLiteral("fontFamily")).value_or(QStringLiteral("Roboto"));
        // m_loaded becomes true only when every key was read; a failed load leaves loaded false.
        m_loaded = true;
        m_loadDone = true;
        emit loadedChanged();
        emit changed();
    } catch (const std::exception &e) {
        qCWarning(lcAppState).noquote() << "Could not load preferences:" << e.what();
        m_loadDone = true;
    }
    // Emitted on success and on failure alike, so a whenLoaded caller is never left waiting once
    // the load has run.
    emit loadFinished();
}

const QStringList &AppState::themes()
{
    static const QStringList list = {QStringLiteral("system"), QStringLiteral("light"), QStringLiteral("dark")};
    return list;
}

void AppState::_loadWindowPreferences(PreferenceStore &store)
{
    QString theme = QStringLiteral("system");
    try {
        const std::optional<QString> stored = store.getString(QLatin1String(kThemeKey));
        // A stored theme that is not in themes() keeps "system" and is only logged.
        if (stored && themes().contains(*stored))
            theme = *stored;
        else if (stored)
            qCWarning(lcAppState).noquote() << "Ignoring the unknown theme" << *stored;
    } catch (const std::exception &e) {
        qCWarning(lcAppState).noquote() << "Ignoring the unreadable preference theme:" << e.what();
    }
    bool autoRefresh = false;
    try {
        autoRefresh = store.getBool(QLatin1String(kAutoRefreshKey)).value_or(false);
    } catch (const std::exception &e) {
        qCWarning(lcAppState).noquote() << "Ignoring the unreadable preference autoRefresh:" << e.what();
    }
    // Signals fire only on a real change, so a store holding the defaults triggers no updates.
    if (theme != m_theme) {
        m_theme = theme;
        emit themeChanged();
    }
    if (autoRefresh != m_autoRefresh) {
        m_autoRefresh = autoRefresh;
        emit autoRefreshChanged();
    }
}

QCoro::Task<> AppState::whenLoaded()
{
    // If the load has already finished, this returns at once; otherwise it resumes on the next
    // loadFinished.
    if (!m_loadDone)
        co_await qCoro(this, &AppState::loadFinished);
}

void AppState::_updatePreference(const QString &key, const QVariant &value, const std::function<void()> &apply)
{
    // The field changes before the signal, so handlers of changed() read the new value.
    apply();
    _savePreference(key, value); // not awaited
    emit changed();
}

QCoro::Task<> AppState::_savePreference(QString key, QVariant value)
{
    PreferenceStore *store = services().preferences;
    if (!store)
        co_return;
    co_await store->ready();
    // Only these types are written; setLowerBound, for example, wraps its value with
    // QVariant::fromValue, so it arrives as LongLong.
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Bool:
    case QMetaType::QString:
        co_await store->setValue(key, value);
        break;
    default:
        break; // no store operation for other types
    }
}

QCoro::Task<> AppState::_saveColorPreference(QString key, quint32 argb)
{
    PreferenceStore *store = services().preferences;
    if (!store)
        co_return;
    co_await store->ready();
    // Widened to qint64, so 0xFF414141 is stored as the positive 4282466625 rather than a negative
    // 32-bit value.
    co_await store->setValue(key, QVariant::fromValue<qint64>(argb));
}

void AppState::setAbstractFontSize(double value)
{
    // The lambda captures by reference, which holds only because _updatePreference calls apply
    // before it returns.
    _updatePreference(QStringLiteral("abstractFontSize"), value, [&] { m_abstractFontSize = value; });
}
void AppState::setAbstractSpacing(double value)
{
    _updatePreference(QStringLiteral("abstractSpacing"), value, [&] { m_abstractSpacing = value; });
}
void AppState::setLowerBound(qint64 value)
{
    _updatePreference(QStringLiteral("lowerBound"), QVariant::fromValue(value), [&] { m_lowerBound = value; });
}
void AppState::setUpperBound(qint64 value)
{
    _updatePreference(QStringLiteral("upperBound"), QVariant::fromValue(value), [&] { m_upperBound = value; });
}
void AppState::setIsBionic(bool value)
{
    _updatePreference(QStringLiteral("isBionic"), value, [&] { m_isBionic = value; });
}
void AppState::setBigFont(bool value)
{
    _updatePreference(QStringLiteral("bigFont"), value, [&] { m_bigFont = value; });
}
void AppState::setHideMeta(bool value)
{
    _updatePreference(QStringLiteral("hideMeta"), value, [&] { m_hideMeta = value; });
}
void AppState::setIsDatePriority(bool value)
{
    _updatePreference(QStringLiteral("isDatePriority"), value, [&] { m_isDatePriority = value; });
}

void AppState::setFontFamily(const QString &value)
{
    m_fontFamily = value;
    _savePreference(QStringLiteral("fontFamily"), value);
    emit changed();
}

void AppState::setTextColor(quint32 argb)
{
    // Colours take their own save path, because quint32 is not among the types _savePreference
    // writes.
    m_textColor = argb;
    _saveColorPreference(QStringLiteral("textColor"), argb);
    emit changed();
}

void AppState::setBackgroundColor(quint32 argb)
{
    m_backgroundColor = argb;
    _saveColorPreference(QStringLiteral("backgroundColor"), argb);
    emit changed();
}

void AppState::setTheme(const QString &value)
{
    // Checked first, so a refused value leaves the field, the store and the signals untouched.
    if (!themes().contains(value)) {
        qCWarning(lcAppState).noquote() << "Refusing the unknown theme" << value;
        return;
    }
    m_theme = value;
    _savePreference(QLatin1String(kThemeKey), value);
    emit themeChanged();
    emit changed();
}

void AppState::setAutoRefresh(bool value)
{
    // No equality check: autoRefreshChanged and changed are emitted even when the value is
    // unchanged.
    m_autoRefresh = value;
    _savePreference(QLatin1String(kAutoRefreshKey), value);
    emit autoRefreshChanged();
    emit changed();
}

} // namespace qm
