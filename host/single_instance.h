// One window per profile. The first program started on a profile holds a lock file in
// the profile's folder and listens on a local socket named after that folder; a second
// start finds the lock taken, asks the first to raise its window through the socket,
// and ends. A lock left by a program that died is taken over (the lock file names
// its process).
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace host {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        Primary,    // this program is the profile's one instance
        HandedOver, // another instance runs and was asked to raise its window
        NoAnswer,   // another instance holds the profile but did not answer
    };

    // `profileFolder`: the folder whose programs share one window.
    explicit SingleInstance(QString profileFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    // The socket's path for the profile (a short, private name in the runtime folder).
    static QString socketPathFor(const QString &profileFolder);

signals:
    // Another start on this profile asked for the window.
    void activationRequested();

private:
    void listen();
    bool askRunningInstance();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};

} // namespace host
