// Single-instance hand-off: a second start with "Only Allow One Instance" on passes its first
// argument to the running window over a local socket that belongs to this user alone, and ends.
// Plain POSIX, so that the program entry can ask before any Qt library is loaded; the window's
// listening side (window/SingleInstanceServer) takes its socket from ListenForInstances.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kSingleInstanceName = "Kovrin_Harvane_Mutex";

// The socket's name: the mutex name made per user ("Kovrin_Harvane_Mutex-<uid>").
std::string SingleInstanceServerName();

// The folder for the socket, ending in "/": $XDG_RUNTIME_DIR when it is a private folder of
// ours, else <temp>/Kovrin_Harvane-<uid>/, created with mode 0700 and checked the same way.
// Empty when no private folder can be had: then there is no hand-off at all.
std::string SingleInstanceFolder();
// SingleInstanceFolder() + SingleInstanceServerName(), or empty.
std::string SingleInstanceSocketPath();

// AllowOneInstanceOnly of section General in the program-named settings file: at most 7
// characters, on for a non-zero integer or "true" in any case.
bool SingleInstanceSettingOn(const std::string& settingsFile);

// True when another instance has taken the argument over and this process should end. The
// running instance is asked to raise its window even when firstArgument is empty. Only a socket
// of ours, with a peer process running as this user, is ever talked to.
bool CheckSingleInstance(const std::string& settingsFile, const std::string& firstArgument,
                         const std::string& socketPath = SingleInstanceSocketPath());

// A connected socket to a listening instance of ours, or -1: the socket file must be a socket
// owned by this user (lstat), and the process at the other end must run as this user
// (SO_PEERCRED).
int ConnectToInstance(const std::string& socketPath, int timeoutMs);
// True when the process at the other end of a connected local socket runs as this user.
bool PeerIsThisUser(int fd);

// A listening socket at socketPath, or -1 when a live instance of ours already listens there,
// the folder is not private, or the socket cannot be made. A socket file left behind by a
// crashed instance is removed first.
int ListenForInstances(const std::string& socketPath);

// A message is a 32-bit little-endian length and that many bytes of file name; the sender waits
// for one byte of answer, written after the running instance has handled it.
inline constexpr uint32_t kMaxHandOffBytes = 64 * 1024;
std::string EncodeHandOff(const std::string& fileName);
