// The reader's preferences: typography, colours, reading modes, sort order and the
// range of NBER numbers the random screen draws from. One instance serves the whole
// application; every change is stored and announced through changed().
#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QCoroTask>

namespace qm {

class PreferenceStore;

class AppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double abstractFontSize READ abstractFontSize WRITE setAbstractFontSize NOTIFY changed)
    Q_PROPERTY(double abstractSpacing READ abstractSpacing WRITE setAbstractSpacing NOTIFY changed)
    Q_PROPERTY(qint64 lowerBound READ lowerBound WRITE setLowerBound NOTIFY changed)
    Q_PROPERTY(qint64 upperBound READ upperBound WRITE setUpperBound NOTIFY changed)
    Q_PROPERTY(bool isBionic READ isBionic WRITE setIsBionic NOTIFY changed)
    Q_PROPERTY(bool bigFont READ bigFont WRITE setBigFont NOTIFY changed)
    Q_PROPERTY(bool hideMeta READ hideMeta WRITE setHideMeta NOTIFY changed)
    Q_PROPERTY(bool isDatePriority READ isDatePriority WRITE setIsDatePriority NOTIFY changed)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY changed)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    // The look of the window: "system" (the desktop's preference), "light" or "dark".
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY themeChanged)
    // A refresh at start and every few hours while the program runs.
    Q_PROPERTY(bool autoRefresh READ autoRefresh WRITE setAutoRefresh NOTIFY autoRefreshChanged)

public:
    static constexpr double kDefaultAbstractFontSize = 16.0;
    static constexpr double kDefaultAbstractSpacing = 1.5;
    static constexpr qint64 kDefaultLowerBound = 1;
    static constexpr qint64 kDefaultUpperBound = 33012;
    static constexpr quint32 kDefaultTextColor = 0xFF414141;
    static constexpr quint32 kDefaultBackgroundColor = 0xFFFFFFFF;
    static constexpr const char *kThemeKey = "theme";
    static constexpr const char *kAutoRefreshKey = "autoRefresh";
    // The stored theme values; anything else reads as "system".
    static const QStringList &themes();

    // No default argument: QML must not build its own copy, it asks create().
    explicit AppState(QObject *parent);

    // The one instance of the run, created on first request.
    static AppState *instance();
    static AppState *create(QQmlEngine *, QJSEngine *);

    double abstractFontSize() const { return m_abstractFontSize; }
    double abstractSpacing() const { return m_abstractSpacing; }
    qint64 lowerBound() const { return m_lowerBound; }
    qint64 upperBound() const { return m_upperBound; }
    bool isBionic() const { return m_isBionic; }
    bool bigFont() const { return m_bigFont; }
    bool hideMeta() const { return m_hideMeta; }
    bool isDatePriority() const { return m_isDatePriority; }
    QColor textColor() const { return QColor::fromRgba(m_textColor); }
    QColor backgroundColor() const { return QColor::fromRgba(m_backgroundColor); }
    quint32 textColorArgb() const { return m_textColor; }
    quint32 backgroundColorArgb() const { return m_backgroundColor; }
    QString fontFamily() const { return m_fontFamily; }
    bool isLoaded() const { return m_loaded; }
    QString theme() const { return m_theme; }
    bool autoRefresh() const { return m_autoRefresh; }

    Q_INVOKABLE void setAbstractFontSize(double value);
    Q_INVOKABLE void setAbstractSpacing(double value);
    Q_INVOKABLE void setLowerBound(qint64 value);
    Q_INVOKABLE void setUpperBound(qint64 value);
    Q_INVOKABLE void setIsBionic(bool value);
    Q_INVOKABLE void setBigFont(bool value);
    Q_INVOKABLE void setHideMeta(bool value);
    Q_INVOKABLE void setIsDatePriority(bool value);
    Q_INVOKABLE void setFontFamily(const QString &value);
    Q_INVOKABLE void setTextColor(quint32 argb);
    Q_INVOKABLE void setBackgroundColor(quint32 argb);
    // One of themes(); another value is refused (logged) and changes nothing.
    Q_INVOKABLE void setTheme(const QString &value);
    Q_INVOKABLE void setAutoRefresh(bool value);

    // Completes when the stored values have been read (or the load stopped).
    QCoro::Task<> whenLoaded();

signals:
    void changed();
    void loadedChanged();
    void loadFinished();
    void themeChanged();
    void autoRefreshChanged();

private:
    QCoro::Task<> _loadPreferences();
    // The settings beyond the reading preferences: each read on its own, a missing or
    // unreadable value keeps its default.
    void _loadWindowPreferences(PreferenceStore &store);
    void _updatePreference(const QString &key, const QVariant &value, const std::function<void()> &apply);
    QCoro::Task<> _savePreference(QString key, QVariant value);
    QCoro::Task<> _saveColorPreference(QString key, quint32 argb);

    double m_abstractFontSize = kDefaultAbstractFontSize;
    double m_abstractSpacing = kDefaultAbstractSpacing;
    qint64 m_lowerBound = kDefaultLowerBound;
    qint64 m_upperBound = kDefaultUpperBound;
    bool m_isBionic = false;
    bool m_bigFont = false;
    bool m_hideMeta = false;
    bool m_isDatePriority = true;
    quint32 m_textColor = kDefaultTextColor;
    quint32 m_backgroundColor = kDefaultBackgroundColor;
    QString m_fontFamily = QStringLiteral("Roboto");
    QString m_theme = QStringLiteral("system");
    bool m_autoRefresh = false;
    bool m_loaded = false;
    bool m_loadDone = false;
};

} // namespace qm
