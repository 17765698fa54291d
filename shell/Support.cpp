// General support routines that need no window: file tests, build date, text replacement,
// the program's and the temporary folder, folder creation.
#include "shell/Support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "reader/TextFormat.h"

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string DottedBuildDate(uint32_t packed) {
  return Format("%.2d.%.2d.%.2d", static_cast<int>((packed >> 16) & 0xFF),
                static_cast<int>((packed >> 8) & 0xFF), static_cast<int>(packed & 0xFF));
}

int32_t ReplaceAll(std::string& target, const std::string& pattern,
                   const std::string& replacement) {
  if (pattern.empty()) return 0;
  std::string result;
  int32_t count = 0;
  size_t from = 0;
  for (size_t at = target.find(pattern); at != std::string::npos;
       at = target.find(pattern, from)) {
    result.append(target, from, at - from);
    result += replacement;
    from = at + pattern.size();
    ++count;
  }
  if (count == 0) return 0;
  result.append(target, from, std::string::npos);
  target = std::move(result);
  return count;
}

std::string ProgramFolder() {
  std::string folder;
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length > 0) {
    folder.assign(buffer.data(), static_cast<size_t>(length));
    const size_t slash = folder.rfind('/');
    folder.resize(slash == std::string::npos ? 0 : slash);
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string TempFolder() {
  const char* variable = std::getenv("TMPDIR");
  return CleanPath(variable != nullptr && *variable != '\0' ? variable : "/tmp");
}

namespace {

// The folder's own name: lstat of "link/" would look through the link.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && lstat(WithoutTrailingSlash(path).c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 07777) == 0700;
}

bool MakePrivateFolder(const std::string& path) {
  if (path.empty()) return false;
  // mkdir never follows a link nor takes over an existing name.
  mkdir(WithoutTrailingSlash(path).c_str(), 0700);
  return IsPrivateFolder(path);
}

std::string PrivateFolderPath(const std::string& inRuntime, const std::string& inTemp) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    const std::string folder = CleanPath(runtime);
    if (IsPrivateFolder(folder)) {
      const std::string base = folder == "/" ? folder : folder + "/";
      return inRuntime.empty() ? base : base + inRuntime + "/";
    }
  }
  return TempFolder() + "/" + inTemp + "-" + std::to_string(static_cast<unsigned>(getuid())) +
         "/";
}

std::string FolderRefusal(const std::string& folder) {
  struct stat info {};
  if (folder.empty() || stat(folder.c_str(), &info) != 0) return std::string();
  return FolderRefusal(info);
}

std::string FolderRefusal(const struct stat& info) {
  if (info.st_uid != getuid() && info.st_uid != 0) return "the folder belongs to another user";
  if ((info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0)
    return "other users may write into the folder";
  return std::string();
}

void CreateFolder(const std::string& path) {
  if (!path.empty()) mkdir(path.c_str(), 0777);
}

bool CreateFolderPath(const std::string& path) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  // Mostly only the last level is missing.
  if (mkdir(path.c_str(), 0777) == 0) return true;
  // Every level from the top down; a level that exists as a folder is passed over.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string level = path.substr(0, slash);
    if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  if (path.back() != '/') mkdir(path.c_str(), 0777);
  return IsFolder(path);
}
