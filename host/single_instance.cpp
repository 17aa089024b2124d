#include "single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

Q_LOGGING_CATEGORY(lcInstance, "quillmere.instance", QtWarningMsg)

namespace host {

namespace {
const QByteArray kRaise = QByteArrayLiteral("raise\n");
const QByteArray kRaised = QByteArrayLiteral("ok\n");
constexpr int kAnswerMs = 3000;   // for one exchange with the running instance
constexpr int kStartingMs = 5000; // for an instance that holds the lock but is still starting
} // namespace

SingleInstance::SingleInstance(QString profileFolder, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(profileFolder))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // Only the one request is understood; anything else is dropped.
                if (socket->bytesAvailable() > kRaise.size() * 4) {
                    socket->abort();
                    return;
                }
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine(kRaise.size() + 1);
                if (line == kRaise) {
                    qCDebug(lcInstance) << "Another start on this profile asked for the window";
                    emit activationRequested();
                    socket->write(kRaised);
                }
                socket->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance()
{
    m_server.close();
}

QString SingleInstance::socketPathFor(const QString &profileFolder)
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QByteArray id = QCryptographicHash::hash(QFileInfo(profileFolder).absoluteFilePath().toUtf8(),
                                                   QCryptographicHash::Sha256)
                              .toHex()
                              .left(16);
    return QDir(runtime).filePath(QStringLiteral("quillmere-") + QString::fromLatin1(id));
}

SingleInstance::Claim SingleInstance::claim()
{
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(QStringLiteral("instance.lock")));
    m_lock->setStaleLockTime(0); // stale only when its process is gone
    if (m_lock->tryLock(0)) {
        listen();
        return Claim::Primary;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        // No lock can be made here (a read-only or missing profile folder): run alone,
        // as a program without this check would.
        m_lock.reset();
        listen();
        return Claim::Primary;
    }
    const QDeadlineTimer deadline(kStartingMs);
    while (!deadline.hasExpired()) {
        if (askRunningInstance())
            return Claim::HandedOver;
        // The holder may have just ended: try the lock again.
        if (m_lock->tryLock(0)) {
            listen();
            return Claim::Primary;
        }
        QThread::msleep(100);
    }
    m_lock.reset();
    return Claim::NoAnswer;
}

void SingleInstance::listen()
{
    const QString path = socketPathFor(m_folder);
    // Only the lock holder gets here: a socket file still present is a dead program's.
    QLocalServer::removeServer(path);
    m_server.listen(path);
}

bool SingleInstance::askRunningInstance()
{
    QLocalSocket socket;
    socket.connectToServer(socketPathFor(m_folder));
    if (!socket.waitForConnected(kAnswerMs))
        return false;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(kAnswerMs))
        return false;
    QByteArray answer;
    const QDeadlineTimer deadline(kAnswerMs);
    while (!answer.contains('\n') && !deadline.hasExpired() && socket.waitForReadyRead(int(deadline.remainingTime())))
        answer += socket.read(64);
    return answer == kRaised;
}

} // namespace host
