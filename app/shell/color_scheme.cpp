/*
 * Follows the portal's colour-scheme setting. Construction subscribes to SettingChanged and asks
 * once with ReadOne, falling back to Read when the portal does not know that method. Every answer
 * and every signal value passes through schemeFromAnswer to become a number. setScheme turns that
 * number into prefersDark and emits only on a change. answered fires once, after the first
 * question gets a reply or an error; later signals only move prefersDark.
 */
#include "shell/color_scheme.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcColorScheme, "quillmere.colorscheme", QtWarningMsg)

namespace qm {

ColorScheme::ColorScheme(QObject *parent)
    : ColorScheme(QDBusConnection::sessionBus(), parent)
{
}

ColorScheme::ColorScheme(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
    if (!m_bus.isConnected()) {
        m_answered = true; // no session bus: no preference, and nothing to report
        return;
    }
    // The portal announces every change of a setting; only this one matters here.
    m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                  QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // The subscription is made before the question, so no change can slip between the answer and
    // the start of listening.
    ask(QStringLiteral("ReadOne"));
}

void ColorScheme::ask(const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), method);
    call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    // Where no portal runs the bus answers at once; the call never starts one.
    call.setAutoStartService(false);
    // Waits at most 3000 ms; a timeout arrives as an error reply and ends in setAnswered like any
    // other error.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher *w) { onAnswer(w, method); });
}

void ColorScheme::onAnswer(QDBusPendingCallWatcher *watcher, const QString &method)
{
    // deleteLater rather than delete, because the watcher is still emitting finished when this
    // runs.
    watcher->deleteLater();
    const QDBusPendingReply<QVariant> reply = *watcher;
    if (reply.isError()) {
        // Portals older than ReadOne know only Read (whose answer is wrapped once more).
        if (method == QLatin1String("ReadOne") && reply.error().type() == QDBusError::UnknownMethod) {
            // At most one retry: an error from Read falls to the branch below, because its method
            // is not ReadOne.
            ask(QStringLiteral("Read"));
            return;
        }
        qCDebug(lcColorScheme).noquote() << "No colour preference from the portal:" << reply.error().message();
        setAnswered();
        return;
    }
    // A reply that is not a number gives -1, which setScheme treats as not dark.
    setScheme(schemeFromAnswer(reply.argumentAt<0>()));
    setAnswered();
}

void ColorScheme::onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    // Other settings from the same portal also arrive here and are ignored.
    if (nameSpace != QLatin1String(kNamespace) || key != QLatin1String(kKey))
        return;
    setScheme(schemeFromAnswer(value.variant()));
}

int ColorScheme::schemeFromAnswer(const QVariant &answer)
{
    // At most four layers are unwrapped; anything still wrapped after that falls to the switch's
    // default and gives -1.
    QVariant value = answer;
    // Unwrap nested variants, however they arrive.
    for (int depth = 0; depth < 4; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
            continue;
        }
        if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            // A raw D-Bus argument that is not itself a variant cannot hold the scheme number.
            if (argument.currentType() != QDBusArgument::VariantType)
                return -1;
            value = qdbus_cast<QDBusVariant>(argument).variant();
            continue;
        }
        break;
    }
    // Any integer type is accepted. For example, a uint32 value of 1 from ReadOne, once unwrapped,
    // returns 1.
    switch (value.userType()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
        return value.toInt();
    default:
        return -1;
    }
}

void ColorScheme::setScheme(int scheme)
{
    // Only 1 means dark; 0, 2 and -1 all give false, so light and no preference look the same
    // here.
    const bool dark = scheme == 1;
    if (dark == m_prefersDark)
        return;
    m_prefersDark = dark;
    emit prefersDarkChanged();
}

void ColorScheme::setAnswered()
{
    // Makes answered fire at most once, however many replies reach this point.
    if (m_answered)
        return;
    m_answered = true;
    emit answered();
}

} // namespace qm
