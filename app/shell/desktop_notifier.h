// Desktop notifications (org.freedesktop.Notifications over the session bus): how a
// refresh that ran while the reader was in another window tells about papers that
// match a watch word. Where no bus or no notification service runs, nothing is shown
// and nothing fails.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace qm {

class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kInterface = "org.freedesktop.Notifications";

    // Sends on the given bus.
    explicit DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    // The one notifier of the run, on the session bus (connected on first use).
    static DesktopNotifier *instance();

    // "1 new paper matches your watch words", "3 new papers match your watch words".
    static QString watchedPapersText(qint64 count);

    // Shows the count of new watched papers when there are any and the application
    // is not the active one (the reader is elsewhere). Answers whether a
    // notification was sent.
    bool announceWatchedPapers(qint64 count);

    // Sends one notification without waiting for the answer. Answers false when there
    // is no bus to send it on; a missing service shows as notifyFailed later.
    bool notify(const QString &summary, const QString &body);

signals:
    // The notification service answered with the notification's id.
    void notified(uint id);
    // The call was not answered (no service, service error); nothing else happens.
    void notifyFailed(const QString &error);

private:
    QDBusConnection m_bus;
};

} // namespace qm
