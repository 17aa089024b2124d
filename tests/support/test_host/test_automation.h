// A step runner for end-to-end tests: the test host runs the program's window and this
// runs a file of steps against it, one a line:
//   wait MS                   pause
//   waitFor EXPR              evaluate until true, for at most 20000 ms
//   waitFor:MS EXPR           the same with a limit of MS milliseconds
//   eval EXPR                 evaluate and print "TestScript: " and the result
//   click OBJECTNAME          press and release the mouse at the item's centre
//   key KEY                   press and release a key (Qt key name: Return, Down, R, Ctrl+Z, ...)
//   quit [CODE]               end the program
// Expressions are QML expressions in the window's context, with `Automation.find(name)`
// giving the first object of that objectName, `Automation.back()` and
// `Automation.currentRoute()`. Failures print "TestScript: FAILED ..."
// and end the program with code 3.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QCoroTask>

class QQuickWindow;
class QQmlContext;

namespace qm {

class TestAutomation : public QObject {
    Q_OBJECT

public:
    explicit TestAutomation(QObject *parent = nullptr) : QObject(parent) {}

    // Starts the script of this file against the window.
    void attach(QQuickWindow *window, const QString &scriptPath);
    // The first object below the window (popups included) with this objectName.
    Q_INVOKABLE QObject *find(const QString &objectName) const;
    // Navigation for scripts: the back action and the current route.
    Q_INVOKABLE bool back();
    Q_INVOKABLE QString currentRoute() const;

private:
    QCoro::Task<> runScript(QStringList lines);
    QVariant evaluate(const QString &expression, bool *ok);
    bool click(const QString &objectName);
    bool key(const QString &keyName);
    void fail(const QString &why);

    QPointer<QQuickWindow> m_window;
    QQmlContext *m_context = nullptr;
    bool m_started = false;
};

} // namespace qm
