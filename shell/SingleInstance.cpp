// Single-instance hand-off over a per-user QLocalServer named after the program's mutex.
#include "SingleInstance.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <cctype>
#include <unistd.h>

#include "IniFile.h"

namespace {

bool Checked = false;

// Larger messages are no file name; the connection is dropped.
constexpr uint32_t kMaxMessageBytes = 64 * 1024;
constexpr int kConnectTimeoutMs = 1000;
// The running instance answers after it has opened the bank, which may take a while.
constexpr int kAnswerTimeoutMs = 120000;

QByteArray EncodeMessage(const std::string& text) {
  QByteArray message;
  const uint32_t size = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) message.append(static_cast<char>((size >> (8 * i)) & 0xFF));
  message.append(text.data(), static_cast<qsizetype>(text.size()));
  return message;
}

// A name relative to this process's working folder means nothing to the running instance, which
// has a working folder of its own: an existing file or folder goes over by its full path. Any
// other argument goes over as it is.
std::string HandedName(const std::string& argument) {
  if (argument.empty() || argument.front() == '/') return argument;
  const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(argument)));
  if (!info.exists()) return argument;
  return QFile::encodeName(info.absoluteFilePath()).toStdString();
}

}  // namespace

std::string SingleInstanceServerName() {
  return std::string(kSingleInstanceName) + "-" + std::to_string(static_cast<unsigned>(getuid()));
}

bool SingleInstanceSettingOn(const std::string& settingsFile) {
  TIniFile ini(settingsFile);
  std::string value = ini.ReadText("General", "AllowOneInstanceOnly", "0").substr(0, 7);
  if (value.empty()) return false;
  int32_t number = 0;
  if (ParseIniInt(value, number)) return number != 0;
  std::string lower = value;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "true";
}

bool SingleInstanceChecked() { return Checked; }

bool CheckSingleInstance(const std::string& settingsFile, const std::string& firstArgument) {
  Checked = true;
  if (!SingleInstanceSettingOn(settingsFile)) return false;
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(SingleInstanceServerName()));
  // No running window listens (none started, or it is still starting up): start normally.
  if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
  const std::string name = HandedName(firstArgument);
  if (name.size() > kMaxMessageBytes) return true;
  socket.write(EncodeMessage(name));
  if (socket.waitForBytesWritten(kConnectTimeoutMs)) socket.waitForReadyRead(kAnswerTimeoutMs);
  socket.disconnectFromServer();
  return true;
}

struct TSingleInstanceServer::Private {
  QLocalServer Server;
};

TSingleInstanceServer::TSingleInstanceServer() : d(std::make_unique<Private>()) {
  QLocalServer* server = &d->Server;
  QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
      auto* buffer = new QByteArray;
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (buffer->size() < 4) return;
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i)
          size |= static_cast<uint32_t>(static_cast<uint8_t>(buffer->at(i))) << (8 * i);
        if (size > kMaxMessageBytes) {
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

bool TSingleInstanceServer::Listen(const std::string& name) {
  const QString serverName = QString::fromStdString(name);
  // Asked first: with access options the server puts its socket in place by renaming, which
  // would silently take the name from a live instance.
  QLocalSocket probe;
  probe.connectToServer(serverName);
  if (probe.waitForConnected(kConnectTimeoutMs)) {
    probe.abort();
    return false;
  }
  // Nobody answers: whatever is left is the socket file of a crashed instance.
  QLocalServer::removeServer(serverName);
  d->Server.setSocketOptions(QLocalServer::UserAccessOption);
  return d->Server.listen(serverName);
}

bool TSingleInstanceServer::IsListening() const { return d->Server.isListening(); }
