/*
 * Drives the real main window from a script with one command per line, for end-to-end tests.
 * attach reads the file once and starts the runScript coroutine, which runs wait, waitFor, eval,
 * click, key and quit in order and yields to the event loop between steps. A failure prints a
 * "TestScript: FAILED" line and exits the application with code 3. Expressions are evaluated in a
 * child of the window's QML context that adds an Automation property pointing at this object.
 */
#include "test_automation.h"
#include "shell/navigator.h"
#include "screens/paper_actions/paper_actions.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QCoroTimer>
#include <QTest>

#include <chrono>

namespace qm {

namespace {
void say(const QString &text)
{
    // Every line the script prints carries this prefix, for example "TestScript: done".
    qInfo().noquote() << QStringLiteral("TestScript: ") + text;
}

// A depth-first search that returns the first object with the name. A QQuickItem's visual children
// are searched before its QObject children, because an item's visual parent can differ from its
// QObject parent.
QObject *findIn(QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *child : item->childItems())
            if (QObject *found = findIn(child, name))
                return found;
    }
    for (QObject *child : root->children())
        if (QObject *found = findIn(child, name))
            return found;
    return nullptr;
}
} // namespace

void TestAutomation::attach(QQuickWindow *window, const QString &path)
{
    // Only the first attach takes effect; later calls return at once.
    if (m_started)
        return;
    m_window = window;
    QFile file(path);
    // A null window or an unreadable file fails at once with exit code 3 and leaves m_started
    // false.
    if (!m_window || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        fail(QStringLiteral("cannot read the script ") + path);
        return;
    }
    m_started = true;
    // The context is parented to this object and inherits everything visible in the window's own
    // context.
    m_context = new QQmlContext(qmlContext(m_window), this);
    m_context->setContextProperty(QStringLiteral("Automation"), this);
    // The text is split on newlines; a trailing carriage return is removed later by trimmed().
    runScript(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')));
}

QObject *TestAutomation::find(const QString &objectName) const
{
    if (!m_window)
        return nullptr;
    // The content item's tree is searched first, then the window's own QObject tree for objects
    // that are not under the content item.
    if (QObject *found = findIn(m_window->contentItem(), objectName))
        return found;
    return findIn(m_window, objectName);
}

bool TestAutomation::back()
{
    return Navigator::instance()->back();
}

QString TestAutomation::currentRoute() const
{
    return Navigator::instance()->currentRoute();
}

QVariant TestAutomation::evaluate(const QString &expression, bool *ok)
{
    // The window is the scope object, so its properties resolve without qualification.
    QQmlExpression expr(m_context, m_window, expression);
    QVariant result = expr.evaluate();
    *ok = !expr.hasError();
    if (expr.hasError())
        say(QStringLiteral("error in ") + expression + QStringLiteral(": ") + expr.error().toString());
    // JavaScript objects and arrays come back as QJSValue and are converted so that toBool and
    // toString work on them.
    if (result.metaType() == QMetaType::fromType<QJSValue>())
        result = result.value<QJSValue>().toVariant();
    return result;
}

bool TestAutomation::click(const QString &objectName)
{
    auto *item = qobject_cast<QQuickItem *>(find(objectName));
    // A missing, non-item or hidden object fails the step. Whether the item is enabled or covered
    // by another item is not checked.
    if (!item || !item->isVisible())
        return false;
    // The press and release land at the item's centre, mapped from the item to the scene to the
    // screen. They are sent to the window, so the item on top at that point receives them.
    const QPointF local(item->width() / 2, item->height() / 2);
    const QPointF scene = item->mapToScene(local);
    const QPointF global = m_window->mapToGlobal(scene);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The press carries LeftButton in its buttons and the release carries NoButton, as with a
        // real click.
        QMouseEvent event(type, scene, scene, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier,
                          QPointingDevice::primaryPointingDevice());
        QCoreApplication::sendEvent(m_window, &event);
    }
    return true;
}

bool TestAutomation::key(const QString &keyName)
{
    const QKeySequence sequence = QKeySequence::fromString(keyName);
    // "Ctrl+F" parses to one combination; for a multi-key sequence such as "Ctrl+K, Ctrl+S", only
    // the first key is sent.
    if (sequence.isEmpty())
        return false;
    const QKeyCombination combination = sequence[0];
    // Through the window system's path, as a real key press comes: the window's
    // shortcuts see it before the focused item does.
    if (!m_window->isActive()) {
        m_window->requestActivate();
        QTest::qWaitForWindowActive(m_window);
    }
    // The text is given here: QTest's own key-to-text table asserts on keys it lacks.
    const int code = combination.key();
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    // "A" gives key 0x41 with the text "a". "Ctrl+A", and keys outside printable ASCII such as
    // Escape, get no text.
    const QString text = code >= 0x20 && code < 0x7f && !(mods & Qt::ControlModifier)
                             ? QString(QChar(code)).toLower()
                             : QString();
    QTest::sendKeyEvent(QTest::Click, m_window.data(), combination.key(), text, mods);
    return true;
}

void TestAutomation::fail(const QString &why)
{
    say(QStringLiteral("FAILED ") + why);
    // Exit code 3 tells a failure apart from the code passed to quit; runScript returns right
    // after each call.
    QCoreApplication::exit(3);
}

QCoro::Task<> TestAutomation::runScript(QStringList lines)
{
    using namespace std::chrono_literals;
    co_await QCoro::sleepFor(0ms); // let the window finish its first frame
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        // Blank lines and lines starting with # are skipped.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        // The command is the first word and the argument is the trimmed rest: "waitFor:5000
        // list.count > 0" gives the command "waitFor:5000" and the expression "list.count > 0".
        const QString command = space < 0 ? line : line.left(space);
        QString argument = space < 0 ? QString() : line.mid(space + 1).trimmed();
        // Checked before every step, since the script sleeps between steps and the window may
        // close meanwhile.
        if (!m_window) {
            fail(QStringLiteral("the window is gone"));
            co_return;
        }
        bool ok = true;
        if (command == QLatin1String("wait")) {
            // An argument that is not a number gives 0, so the step only yields once.
            co_await QCoro::sleepFor(std::chrono::milliseconds(argument.toInt()));
        } else if (command == QLatin1String("waitFor") || command.startsWith(QLatin1String("waitFor:"))) {
            // The limit defaults to 20 s. Polling happens every 50 ms, so "waitFor:1000" evaluates
            // at most 21 times. An evaluation error counts as not yet met, prints its error, and
            // polling goes on.
            int limitMs = 20000;
            if (command.contains(QLatin1Char(':')))
                limitMs = command.mid(command.indexOf(QLatin1Char(':')) + 1).toInt();
            bool met = false;
            // The loop also ends when the window goes away, which is then reported as a timeout.
            for (int waited = 0; waited <= limitMs && m_window; waited += 50) {
                bool evalOk = false;
                const QVariant value = evaluate(argument, &evalOk);
                if (evalOk && value.toBool()) {
                    met = true;
                    break;
                }
                co_await QCoro::sleepFor(50ms);
            }
            if (!met) {
                fail(QStringLiteral("timeout waiting for ") + argument);
                co_return;
            }
        } else if (command == QLatin1String("eval")) {
            // A failed evaluation fails the script; a successful one prints, for example,
            // "TestScript: 1 + 1 = 2".
            const QVariant value = evaluate(argument, &ok);
            if (ok)
                say(argument + QStringLiteral(" = ") + value.toString());
        } else if (command == QLatin1String("click")) {
            ok = click(argument);
        } else if (command == QLatin1String("key")) {
            ok = key(argument);
        } else if (command == QLatin1String("quit")) {
            say(QStringLiteral("done"));
            // "quit 0" exits with 0; a missing argument also gives 0.
            QCoreApplication::exit(argument.toInt());
            co_return;
        } else {
            // An unknown command fails the script, with the whole line as the reason.
            ok = false;
        }
        if (!ok) {
            fail(line);
            co_return;
        }
        // Yields after each step so the events it caused are handled before the next line runs.
        co_await QCoro::sleepFor(0ms);
    }
    // Reaching the end only prints "done"; the program keeps running until something else closes
    // it.
    say(QStringLiteral("done"));
}

} // namespace qm
