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

signals:
    void messageRequested(const QString &text, int durationMs);

private:
    Notifier() = default; // only instance() builds it, so QML shares the C++ object
    QString m_last;
};

} // namespace qm
