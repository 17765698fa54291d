// The listening side of the single-instance hand-off, owned by the running window: file names
// sent by a second start arrive through OnMessage.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/SingleInstance.h"

class TSingleInstanceServer {
 public:
  TSingleInstanceServer();
  ~TSingleInstanceServer();
  TSingleInstanceServer(const TSingleInstanceServer&) = delete;
  TSingleInstanceServer& operator=(const TSingleInstanceServer&) = delete;

  // Starts listening at socketPath (see ListenForInstances). False when another live instance
  // already listens or the socket cannot be made.
  bool Listen(const std::string& socketPath = SingleInstanceSocketPath());
  bool IsListening() const;

  // Runs once per message; the sender gets its answer after it has returned.
  std::function<void(const std::string& fileName)> OnMessage;

 private:
  struct Private;
  std::unique_ptr<Private> d;
};
