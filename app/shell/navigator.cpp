#include "shell/navigator.h"
#include "shell/quillmere_app.h"
#include "base/start_marks.h"

#include <QCoroFuture>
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
    startMark("navigator-start");
    push(QuillmereApp::initialRoute());
    startMark("first-screen");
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

void Navigator::pushEntry(const QUrl &screen, const QString &route, const QJSValue &onPopped,
                          std::shared_ptr<QPromise<void>> popped)
{
    m_stack.append({route, onPopped, std::move(popped)});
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
    if (top.popped)
        top.popped->finish();
    return true;
}

QCoro::Task<> Navigator::pushAndWait(QString route)
{
    const QUrl screen = QuillmereApp::screenForRoute(route);
    if (screen.isEmpty()) {
        qCWarning(lcNav).noquote() << "Unknown route:" << route;
        co_return;
    }
    // The completion belongs to this entry alone and fires once: pops of other
    // entries, however many arrive in one turn of the event loop, never touch it.
    auto popped = std::make_shared<QPromise<void>>();
    popped->start();
    QFuture<void> whenPopped = popped->future();
    pushEntry(screen, route, QJSValue(), std::move(popped));
    co_await whenPopped;
}

} // namespace qm
