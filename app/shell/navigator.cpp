#include "shell/navigator.h"
#include "shell/quillmere_app.h"

#include <QCoroSignal>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNav, "quillmere.navigation", QtWarningMsg)

namespace qm {

Navigator *Navigator::instance()
{
    static Navigator *nav = new Navigator();
    return nav;
}

Navigator *Navigator::create(QQmlEngine *, QJSEngine *)
{
    Navigator *nav = instance();
    QJSEngine::setObjectOwnership(nav, QJSEngine::CppOwnership);
    return nav;
}

void Navigator::start()
{
    if (!m_stack.isEmpty())
        return;
    push(QuillmereApp::initialRoute());
}

bool Navigator::push(const QString &route, const QJSValue &onPopped)
{
    const QUrl screen = QuillmereApp::screenForRoute(route);
    if (screen.isEmpty()) {
        qCWarning(lcNav).noquote() << "Unknown route:" << route;
        return false;
    }
    pushEntry(screen, route, onPopped);
    return true;
}

void Navigator::pushScreen(const QUrl &screen, const QJSValue &onPopped)
{
    pushEntry(screen, QuillmereApp::routeForScreen(screen), onPopped);
}

void Navigator::pushEntry(const QUrl &screen, const QString &route, const QJSValue &onPopped)
{
    m_stack.append({route, onPopped});
    qCDebug(lcNav).noquote() << "Route:" << route;
    emit pushRequested(screen, route);
    emit stackChanged();
}

bool Navigator::back()
{
    if (m_stack.size() <= 1)
        return false;
    Entry top = m_stack.takeLast();
    emit popRequested();
    emit stackChanged();
    qCDebug(lcNav).noquote() << "Route:" << currentRoute();
    emit popped(top.route);
    if (top.onPopped.isCallable())
        top.onPopped.call();
    return true;
}

QCoro::Task<> Navigator::pushAndWait(QString route)
{
    const int level = depth();
    if (!push(route))
        co_return;
    while (depth() > level)
        co_await qCoro(this, &Navigator::stackChanged);
}

} // namespace qm
