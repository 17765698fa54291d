// Single-instance hand-off over a local socket in a folder of this user's alone.
#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "shell/IniFile.h"
#include "shell/Support.h"

namespace {

constexpr int kConnectTimeoutMs = 1000;
// The running instance answers after it has opened the bank, which may take a while.
constexpr int kAnswerTimeoutMs = 120000;
constexpr int kListenBacklog = 8;

// A name relative to this process's working folder means nothing to the running instance, which
// has a working folder of its own: an existing file or folder goes over by its full path. Any
// other argument goes over as it is.
std::string HandedName(const std::string& argument) {
  if (argument.empty() || argument.front() == '/') return argument;
  struct stat info {};
  if (stat(argument.c_str(), &info) != 0) return argument;
  std::string folder(PATH_MAX + 1, '\0');
  if (getcwd(folder.data(), folder.size()) == nullptr) return argument;
  folder.resize(std::strlen(folder.c_str()));
  return CleanPath(folder + "/" + argument);
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The socket file is a socket and ours; a link, a file or somebody else's socket is not.
bool IsOurSocket(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == getuid();
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    pollfd wait{fd, POLLOUT, 0};
    if (poll(&wait, 1, kConnectTimeoutMs) <= 0) return false;
    const ssize_t written = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

std::string SingleInstanceServerName() {
  return std::string(kSingleInstanceName) + "-" + std::to_string(static_cast<unsigned>(getuid()));
}

std::string SingleInstanceFolder() {
  // $XDG_RUNTIME_DIR itself, or a folder of our own in the shared temporary folder.
  const std::string folder = PrivateFolderPath(std::string(), "Kovrin_Harvane");
  return MakePrivateFolder(folder) ? folder : std::string();
}

std::string SingleInstanceSocketPath() {
  const std::string folder = SingleInstanceFolder();
  return folder.empty() ? std::string() : folder + SingleInstanceServerName();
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

std::string EncodeHandOff(const std::string& fileName) {
  std::string message;
  const uint32_t size = static_cast<uint32_t>(fileName.size());
  for (int i = 0; i < 4; ++i) message += static_cast<char>((size >> (8 * i)) & 0xFF);
  return message + fileName;
}

bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
         length == sizeof(peer) && peer.uid == getuid();
}

int ConnectToInstance(const std::string& socketPath, int timeoutMs) {
  sockaddr_un address{};
  if (!SocketAddress(socketPath, address) || !IsOurSocket(socketPath)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  if (!connected && (errno == EINPROGRESS || errno == EAGAIN)) {
    // A listener with a full backlog: wait for it as long as the caller allows.
    pollfd wait{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof(error);
    connected = poll(&wait, 1, timeoutMs) == 1 &&
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  if (!connected || !PeerIsThisUser(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

int ListenForInstances(const std::string& socketPath) {
  sockaddr_un address{};
  if (!SocketAddress(socketPath, address)) return -1;
  const size_t slash = socketPath.rfind('/');
  if (slash == std::string::npos || !IsPrivateFolder(socketPath.substr(0, std::max<size_t>(slash, 1))))
    return -1;
  // Asked first: a live instance of ours keeps its name.
  if (const int probe = ConnectToInstance(socketPath, kConnectTimeoutMs); probe >= 0) {
    close(probe);
    return -1;
  }
  // Nobody answers: whatever is left in our private folder is the socket of a crashed instance.
  unlink(socketPath.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      chmod(socketPath.c_str(), 0600) != 0 || listen(fd, kListenBacklog) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool CheckSingleInstance(const std::string& settingsFile, const std::string& firstArgument,
                         const std::string& socketPath) {
  if (!SingleInstanceSettingOn(settingsFile)) return false;
  // No running window of ours listens (none started, or it is still starting up): start
  // normally.
  const int fd = ConnectToInstance(socketPath, kConnectTimeoutMs);
  if (fd < 0) return false;
  const std::string name = HandedName(firstArgument);
  if (name.size() <= kMaxHandOffBytes && WriteAll(fd, EncodeHandOff(name))) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, kAnswerTimeoutMs) == 1) {
      char answer = 0;
      [[maybe_unused]] const ssize_t got = recv(fd, &answer, 1, 0);
    }
  }
  close(fd);
  return true;
}
