#include "shell/notifier.h"

namespace qm {

Notifier *Notifier::instance()
{
    static Notifier *n = new Notifier();
    return n;
}

Notifier *Notifier::create(QQmlEngine *, QJSEngine *)
{
    Notifier *n = instance();
    QJSEngine::setObjectOwnership(n, QJSEngine::CppOwnership);
    return n;
}

void Notifier::showMessage(const QString &text, int durationMs)
{
    m_last = text;
    emit messageRequested(text, durationMs);
}

void Notifier::showMessageWithAction(const QString &text, const QString &actionText, int durationMs)
{
    m_last = text;
    emit messageRequested(text, durationMs);
    emit actionMessageRequested(text, actionText, durationMs);
}

void Notifier::triggerAction(const QString &actionText)
{
    emit actionTriggered(actionText);
}

} // namespace qm
