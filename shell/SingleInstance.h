// Single-instance hand-off: a second start with "Only Allow One Instance" on passes its first
// argument to the running window over a per-user local socket and ends.
#pragma once

#include <functional>
#include <memory>
#include <string>

inline constexpr const char* kSingleInstanceName = "Kovrin_Harvane_Mutex";

// The local socket name: the mutex name made per user ("Kovrin_Harvane_Mutex-<uid>").
std::string SingleInstanceServerName();

// AllowOneInstanceOnly of section General in the program-named settings file: at most 7
// characters, on for a non-zero integer or "true" in any case.
bool SingleInstanceSettingOn(const std::string& settingsFile);

// True when another instance has taken the argument over and this process should end. The
// running instance is asked to raise its window even when firstArgument is empty.
bool CheckSingleInstance(const std::string& settingsFile, const std::string& firstArgument);

// True once CheckSingleInstance has run in this process.
bool SingleInstanceChecked();

// The listening side, owned by the running window. A message is a 32-bit little-endian length
// and that many bytes of file name; the sender waits for one byte of answer, written after
// OnMessage has returned.
class TSingleInstanceServer {
 public:
  TSingleInstanceServer();
  ~TSingleInstanceServer();
  TSingleInstanceServer(const TSingleInstanceServer&) = delete;
  TSingleInstanceServer& operator=(const TSingleInstanceServer&) = delete;

  // Starts listening; a server left behind by a crashed instance is removed first. False when
  // another live instance already listens or the socket cannot be made.
  bool Listen(const std::string& name = SingleInstanceServerName());
  bool IsListening() const;

  std::function<void(const std::string& fileName)> OnMessage;

 private:
  struct Private;
  std::unique_ptr<Private> d;
};
