/*
 * Sends freedesktop desktop notifications. announceWatchedPapers skips zero counts and the case
 * where this application is active, takes its text from watchedPapersText and hands it to notify.
 * notify sends the Notify call without waiting. The reply, either a notification id or an error,
 * arrives later through a watcher and is emitted as notified or notifyFailed. notify's return
 * value only says whether the call could be sent.
 */
#include "shell/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcDesktopNotifier, "quillmere.notifications", QtWarningMsg) // its notes only on demand

namespace qm {

namespace {
constexpr int kExpireDefault = -1; // the server's own duration
}

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

DesktopNotifier *DesktopNotifier::instance()
{
    // Created on the first call, with no parent, and never deleted.
    static DesktopNotifier *notifier = new DesktopNotifier(QDBusConnection::sessionBus()); // lives for the run
    return notifier;
}

QString DesktopNotifier::watchedPapersText(qint64 count)
{
    // A count of 1 gives the singular text; 0 or 3 give the plural form with the number filled in.
    if (count == 1)
        return QStringLiteral("1 new paper matches your watch words");
    return QStringLiteral("%1 new papers match your watch words").arg(count);
}

bool DesktopNotifier::announceWatchedPapers(qint64 count)
{
    // A zero or negative count sends nothing and returns false.
    if (count <= 0)
        return false;
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        return false; // the reader sees the menu's own message
    return notify(QStringLiteral("Quillmere"), watchedPapersText(count));
}

bool DesktopNotifier::notify(const QString &summary, const QString &body)
{
    if (!m_bus.isConnected()) {
        qCDebug(lcDesktopNotifier) << "No session bus; no notification.";
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    call << QStringLiteral("Quillmere") << uint(0) << QString() << summary << body << QStringList()
         << QVariantMap() << kExpireDefault;
    // No timeout is passed, so the bus's default wait applies before an error reply arrives.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        // Deleted after the event has been handled, not inside the watcher's own signal.
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            qCDebug(lcDesktopNotifier).noquote() << "Notification not shown:" << reply.error().message();
            emit notifyFailed(reply.error().name());
            return;
        }
        emit notified(reply.value());
    });
    return true;
}

} // namespace qm
