// The desktop's colour preference, as the freedesktop appearance portal publishes it
// (org.freedesktop.portal.Settings, "org.freedesktop.appearance" "color-scheme":
// 0 no preference, 1 dark, 2 light), followed while the program runs. Where there is
// no session bus or no portal, the preference is simply "none": nothing is reported.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;
class QDBusVariant;

namespace qm {

class ColorScheme : public QObject {
    Q_OBJECT
    // The desktop prefers dark colours.
    Q_PROPERTY(bool prefersDark READ prefersDark NOTIFY prefersDarkChanged)

public:
    static constexpr const char *kService = "org.freedesktop.portal.Desktop";
    static constexpr const char *kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char *kInterface = "org.freedesktop.portal.Settings";
    static constexpr const char *kNamespace = "org.freedesktop.appearance";
    static constexpr const char *kKey = "color-scheme";

    // Asks the portal on this bus (the session bus by default) and follows its changes.
    explicit ColorScheme(QObject *parent = nullptr);
    ColorScheme(const QDBusConnection &bus, QObject *parent = nullptr);

    bool prefersDark() const { return m_prefersDark; }
    // The portal has answered the first question (with a value or with an error);
    // also true at once when there is no bus.
    bool hasAnswered() const { return m_answered; }

    // The value of "color-scheme" in a portal answer, which may come wrapped in
    // variants once (ReadOne) or twice (Read); -1 when it is not a number.
    static int schemeFromAnswer(const QVariant &answer);

signals:
    void prefersDarkChanged();
    void answered();

private slots:
    void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void ask(const QString &method);
    void onAnswer(QDBusPendingCallWatcher *watcher, const QString &method);
    void setScheme(int scheme);
    void setAnswered();

    QDBusConnection m_bus;
    bool m_prefersDark = false;
    bool m_answered = false;
};

} // namespace qm
