// Transient messages at the bottom of the window: any code asks, the window shows.
#pragma once

#include <QObject>
#include <QQmlEngine>

namespace qm {

class Notifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY messageRequested)

public:
    static constexpr int kDefaultDurationMs = 4000;

    static Notifier *instance();
    static Notifier *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE void showMessage(const QString &text, int durationMs = kDefaultDurationMs);
    QString lastMessage() const { return m_last; }

    // A message with one button (e.g. "Undo"); a click reports actionTriggered(actionText).
    Q_INVOKABLE void showMessageWithAction(const QString &text, const QString &actionText,
                                           int durationMs = kDefaultDurationMs);
    // Called by the transient message when its button is clicked.
    Q_INVOKABLE void triggerAction(const QString &actionText);

signals:
    void messageRequested(const QString &text, int durationMs);
    void actionMessageRequested(const QString &text, const QString &actionText, int durationMs);
    void actionTriggered(const QString &actionText);

private:
    Notifier() = default; // only instance() builds it, so QML shares the C++ object
    QString m_last;
};

} // namespace qm
