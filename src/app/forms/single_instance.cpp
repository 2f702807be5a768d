/*
 * Keeps one running instance per name: acquire() either takes the lock file and serves a local
 * socket whose knocks call the onKnock callback, or finds the lock held, knocks and returns false.
 */
#include "single_instance.h"

#include <QDir>
#include <QLocalSocket>

namespace app {

SingleInstance::SingleInstance(const QString& name) : name_(name) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire()
{
    lock_ = std::make_unique<QLockFile>(QDir::temp().filePath(name_ + ".lock"));
    lock_->setStaleLockTime(0); // a crashed instance's lock is stale as soon as its process is gone
    // Waits up to 100 ms for the lock; false is returned even when no server answers within two
    // seconds, so the knock is best effort.
    if (!lock_->tryLock(100)) {
        QLocalSocket socket;
        socket.connectToServer(name_);
        if (socket.waitForConnected(2000)) {
            socket.write("raise\n");
            socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
        }
        return false;
    }
    QLocalServer::removeServer(name_); // left behind by a crashed instance
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(name_);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().startsWith("raise") && raise_)
                    raise_();
            });
            // Each accepted socket is freed once its peer disconnects.
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    return true;
}

} // namespace app
