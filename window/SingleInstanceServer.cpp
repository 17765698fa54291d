// The window's listener for the single-instance hand-off: a QLocalServer over the private socket
// that the shell makes, talking only to processes of this user.
#include "window/SingleInstanceServer.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <unistd.h>

struct TSingleInstanceServer::Private {
  QLocalServer Server;
};

TSingleInstanceServer::TSingleInstanceServer() : d(std::make_unique<Private>()) {
  QLocalServer* server = &d->Server;
  QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // The folder is ours alone; the peer's user is checked all the same.
      if (!PeerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      auto* buffer = new QByteArray;
      QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (buffer->size() < 4) return;
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i)
          size |= static_cast<uint32_t>(static_cast<uint8_t>(buffer->at(i))) << (8 * i);
        // Larger messages are no file name; the connection is dropped.
        if (size > kMaxHandOffBytes) {
          socket->abort();
          return;
        }
        if (static_cast<uint32_t>(buffer->size()) - 4 < size) return;
        const std::string text(buffer->constData() + 4, size);
        buffer->clear();
        // Handled once; a sender that keeps writing is not listened to any more.
        QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
        // OnMessage may run a nested event loop in which the sender gives up and the socket goes.
        QPointer<QLocalSocket> alive(socket);
        if (OnMessage) OnMessage(text);
        if (!alive) return;
        socket->write("\x01", 1);
        socket->flush();
        socket->disconnectFromServer();
      });
    }
  });
}

TSingleInstanceServer::~TSingleInstanceServer() = default;

bool TSingleInstanceServer::Listen(const std::string& socketPath) {
  const int fd = ListenForInstances(socketPath);
  if (fd < 0) return false;
  // The server takes the socket over and removes its file when it closes.
  if (d->Server.listen(fd)) return true;
  close(fd);
  return false;
}

bool TSingleInstanceServer::IsListening() const { return d->Server.isListening(); }
