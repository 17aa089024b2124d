// The navigation stack of named routes. The window's StackView performs the
// transitions; this object keeps the stack and runs each push's completion when
// its screen is popped.
#pragma once

#include <QFuture>
#include <QJSValue>
#include <QObject>
#include <QPromise>
#include <QQmlEngine>
#include <QUrl>
#include <QVector>
#include <QCoroTask>

#include <functional>
#include <memory>

namespace qm {

class Navigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    Q_PROPERTY(QString currentRoute READ currentRoute NOTIFY stackChanged)

public:
    static Navigator *instance();
    static Navigator *create(QQmlEngine *, QJSEngine *);

    int depth() const { return int(m_stack.size()); }
    QString currentRoute() const { return m_stack.isEmpty() ? QString() : m_stack.last().route; }

    // Pushes the screen of a route name; onPopped (a JS function, optional) runs when
    // that screen is popped. Unknown names are logged and ignored.
    Q_INVOKABLE bool push(const QString &route, const QJSValue &onPopped = QJSValue());
    // Pushes a screen object built from a component file, outside the route table.
    Q_INVOKABLE void pushScreen(const QUrl &screen, const QJSValue &onPopped = QJSValue());
    // Pops the top screen; the bottom screen (the home menu) is never popped.
    Q_INVOKABLE bool back();
    // Starts the stack with the initial route (called once by the window).
    Q_INVOKABLE void start();

    // C++ form of push: completes when the pushed screen is popped.
    QCoro::Task<> pushAndWait(QString route);

signals:
    void stackChanged();
    // For the window: perform the visual transitions.
    void pushRequested(const QUrl &screen, const QString &route);
    void popRequested();
    void popped(const QString &route);

private:
    struct Entry {
        QString route;
        QJSValue onPopped;
        // Finished once, when this entry is popped (or dropped with the navigator);
        // set only for pushAndWait.
        std::shared_ptr<QPromise<void>> popped;
    };
    void pushEntry(const QUrl &screen, const QString &route, const QJSValue &onPopped,
                   std::shared_ptr<QPromise<void>> popped = {});
    Navigator() = default; // only instance() builds it, so QML shares the C++ object
    QVector<Entry> m_stack;
};

} // namespace qm
