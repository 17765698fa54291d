// Output folders opened level by level without following links, and the inputs of live runs.
#include "reader/OutputTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

struct TOutputScopes {
  std::mutex Mutex;
  std::vector<TOutputScope*> Live;

  static TOutputScopes& Get() {
    static TOutputScopes scopes;
    return scopes;
  }
  // The longest root of a live scope that holds path (both absolute and clean), or empty.
  std::string RootOf(const std::string& path) {
    std::lock_guard lock(Mutex);
    std::string best;
    for (const TOutputScope* scope : Live)
      for (const std::string& root : scope->Roots_) {
        if (root.size() <= best.size() && !best.empty()) continue;
        const bool holds = path == root ||
                           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root == "/" || path[root.size()] == '/'));
        if (holds) best = root;
      }
    return best;
  }
  bool InputFolder(const TFileIdentity& id) {
    std::lock_guard lock(Mutex);
    for (const TOutputScope* scope : Live)
      if (scope->Folders_.contains(id)) return true;
    return false;
  }
  bool InputFile(const TFileIdentity& id) {
    std::lock_guard lock(Mutex);
    for (const TOutputScope* scope : Live)
      if (scope->Files_.contains(id)) return true;
    return false;
  }
};

namespace {

// Empty when files may go into the folder looked at; otherwise why not. A level on the way to
// the folder asked for is named.
std::string LevelRefusal(const struct stat& info, const std::string& level, bool last) {
  const std::string which = last ? "the folder" : "the folder " + level + " on the way";
  if (info.st_uid != ::getuid() && info.st_uid != 0) return which + " belongs to another user";
  if ((info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0)
    return "other users may write into " + which;
  if (TOutputScopes::Get().InputFolder(IdentityOf(info))) return which + " is one this run reads";
  return std::string();
}

std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return ".";
  return buffer.data();
}

}  // namespace

TOutputFolder::~TOutputFolder() {
  if (Fd >= 0) ::close(Fd);
}

TOutputFolder::TOutputFolder(TOutputFolder&& other) noexcept
    : Fd(other.Release()),
      Refusal(std::move(other.Refusal)),
      Error(other.Error),
      Identity(other.Identity),
      ReachedByName(other.ReachedByName) {}

TOutputFolder& TOutputFolder::operator=(TOutputFolder&& other) noexcept {
  if (this != &other) {
    if (Fd >= 0) ::close(Fd);
    Fd = other.Release();
    Refusal = std::move(other.Refusal);
    Error = other.Error;
    Identity = other.Identity;
    ReachedByName = other.ReachedByName;
  }
  return *this;
}

int TOutputFolder::Release() {
  const int fd = Fd;
  Fd = -1;
  return fd;
}

std::string CleanPath(const std::string& path) {
  if (path.empty()) return path;
  const bool absolute = path.front() == '/';
  std::vector<std::string> levels;
  size_t from = 0;
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    const std::string level = path.substr(from, slash - from);
    from = slash + 1;
    if (level.empty() || level == ".") continue;
    if (level == "..") {
      if (!levels.empty() && levels.back() != "..") levels.pop_back();
      else if (!absolute) levels.push_back(level);
      continue;
    }
    levels.push_back(level);
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < levels.size(); ++i) {
    if (i > 0) result += '/';
    result += levels[i];
  }
  return result.empty() ? "." : result;
}

std::string ParentPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string AbsoluteCleanPath(const std::string& path) {
  return CleanPath(!path.empty() && path[0] == '/' ? path : CurrentFolder() + "/" + path);
}

namespace {
std::atomic<uint64_t> outputFolderWalks{0};
}  // namespace

uint64_t OutputFolderWalks() { return outputFolderWalks.load(); }

TOutputFolder OpenOutputFolder(const std::string& folder, bool create) {
  outputFolderWalks.fetch_add(1);
  TOutputFolder out;
  const std::string path = AbsoluteCleanPath(folder.empty() ? "." : folder);
  std::string top = TOutputScopes::Get().RootOf(path);
  if (top.empty()) top = path;
  // A root that does not exist yet: from the nearest folder above it that does, every level
  // made new.
  struct stat info {};
  while (::stat(top.c_str(), &info) != 0 && errno == ENOENT && top != "/" && top != ".")
    top = ParentPath(top);
  const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    out.Error = errno;
    return out;
  }
  out.Fd = fd;
  if (::fstat(fd, &info) != 0) {
    out.Error = errno;
    return out;
  }
  out.Identity = IdentityOf(info);
  out.ReachedByName = true;
  out.Refusal = LevelRefusal(info, top, top == path);
  if (!out.Refusal.empty()) return out;

  // The levels below top: all of a relative path below ".", none when path is top itself.
  const std::string rest = top == "." ? path
                           : path.size() <= top.size() ? std::string()
                           : path.substr(top == "/" ? 1 : top.size() + 1);
  std::string at = top;
  for (size_t from = 0; from < rest.size();) {
    size_t slash = rest.find('/', from);
    if (slash == std::string::npos) slash = rest.size();
    const std::string level = rest.substr(from, slash - from);
    from = slash + 1;
    at += (at == "/" ? "" : "/") + level;
    int next = ::openat(out.Fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      ::mkdirat(out.Fd, level.c_str(), 0777);
      next = ::openat(out.Fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      const int error = errno;
      struct stat link {};
      if (::fstatat(out.Fd, level.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(link.st_mode)) {
        out.Refusal = "a symbolic link stands on the way at " + at;
      } else {
        out.Error = error;
      }
      ::close(out.Release());
      return out;
    }
    ::close(out.Fd);
    out.Fd = next;
    if (::fstat(next, &info) != 0) {
      out.Error = errno;
      ::close(out.Release());
      return out;
    }
    out.Identity = IdentityOf(info);
    out.ReachedByName = false;
    out.Refusal = LevelRefusal(info, at, at == path);
    if (!out.Refusal.empty()) return out;
  }
  return out;
}

namespace {
thread_local TOutputFolderCache* threadCache = nullptr;
}  // namespace

TOutputFolderCache::TOutputFolderCache() : Outer_(threadCache) { threadCache = this; }

TOutputFolderCache::~TOutputFolderCache() { threadCache = Outer_; }

TOutputFolderCache* TOutputFolderCache::OfThisThread() { return threadCache; }

std::shared_ptr<const TOutputFolder> TOutputFolderCache::Open(const std::string& folder,
                                                              bool create) {
  const std::string name = CleanPath(folder.empty() ? "." : folder);
  if (const auto kept = Folders_.find(name); kept != Folders_.end()) {
    // Still the folder that was checked, reached the same way, and still fit for new files.
    const TOutputFolder& open = *kept->second;
    struct stat info {};
    if (::fstatat(AT_FDCWD, name.c_str(), &info, open.ReachedByName ? 0 : AT_SYMLINK_NOFOLLOW) ==
            0 &&
        S_ISDIR(info.st_mode) && IdentityOf(info) == open.Identity &&
        LevelRefusal(info, name, true).empty())
      return kept->second;
    Folders_.erase(kept);
  }
  auto opened = std::make_shared<const TOutputFolder>(OpenOutputFolder(folder, create));
  if (opened->IsOpen() && opened->Refusal.empty()) Folders_.emplace(name, opened);
  return opened;
}

std::shared_ptr<const TOutputFolder> OpenOutputFolderOnce(const std::string& folder, bool create) {
  if (TOutputFolderCache* cache = TOutputFolderCache::OfThisThread())
    return cache->Open(folder, create);
  return std::make_shared<const TOutputFolder>(OpenOutputFolder(folder, create));
}

TOutputScope::TOutputScope() {
  TOutputScopes& scopes = TOutputScopes::Get();
  std::lock_guard lock(scopes.Mutex);
  scopes.Live.push_back(this);
}

TOutputScope::~TOutputScope() {
  TOutputScopes& scopes = TOutputScopes::Get();
  std::lock_guard lock(scopes.Mutex);
  std::erase(scopes.Live, this);
}

void TOutputScope::AddRoot(const std::string& folder) {
  const std::string root = AbsoluteCleanPath(folder.empty() ? "." : folder);
  std::lock_guard lock(TOutputScopes::Get().Mutex);
  Roots_.insert(root);
}

void TOutputScope::AddInputFile(const TFileIdentity& file) {
  std::lock_guard lock(TOutputScopes::Get().Mutex);
  Files_.insert(file);
}

void TOutputScope::AddInputFolder(const TFileIdentity& folder) {
  std::lock_guard lock(TOutputScopes::Get().Mutex);
  Folders_.insert(folder);
}

bool TOutputScope::HasInputFile(const TFileIdentity& file) const {
  std::lock_guard lock(TOutputScopes::Get().Mutex);
  return Files_.contains(file);
}

bool TOutputScope::HasInputFolder(const TFileIdentity& folder) const {
  std::lock_guard lock(TOutputScopes::Get().Mutex);
  return Folders_.contains(folder);
}

bool IsRunInput(const TFileIdentity& file) { return TOutputScopes::Get().InputFile(file); }
