// Where new files may go. A run names the roots of its output trees (an output folder, the
// folder of a new bank); every folder below a root is reached level by level without following
// a link, each level checked as the root is, so that a link or another user's folder planted in
// the tree never takes a file elsewhere. A run also names what it reads (its banks, edits and
// log file, and the folders it walks): no file it writes replaces one of them or lies inside
// such a folder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "reader/BinaryFile.h"

// An open folder that new files may be made in, relative to its descriptor.
class TOutputFolder {
 public:
  TOutputFolder() = default;
  ~TOutputFolder();
  TOutputFolder(TOutputFolder&& other) noexcept;
  TOutputFolder& operator=(TOutputFolder&& other) noexcept;
  TOutputFolder(const TOutputFolder&) = delete;
  TOutputFolder& operator=(const TOutputFolder&) = delete;

  bool IsOpen() const { return Fd >= 0; }
  // Takes the descriptor away from this object.
  int Release();

  int Fd = -1;
  // Why nothing may be written there (a link or a folder of another user on the way, a folder
  // the run reads); empty when it was not refused.
  std::string Refusal;
  // The error number when the folder could not be opened or made (not refused): a file where a
  // folder should be, a missing folder.
  int Error = 0;
  // The folder open at Fd, and whether it was reached by its name as given (links followed: the
  // first level of a walk) rather than as a level below it (no link followed).
  TFileIdentity Identity;
  bool ReachedByName = false;
};

// Opens folder for new files (every missing level made when create is set). The levels below the
// nearest output root that holds it are opened one by one with O_NOFOLLOW; without a root, below
// the nearest folder that exists. The first level is opened by its name as the user gave it.
// Each level is refused when it belongs to another user (not the superuser), when others may
// write into it without a sticky bit, or when it is a folder the run reads.
TOutputFolder OpenOutputFolder(const std::string& folder, bool create);
// How many folders OpenOutputFolder has walked in this process (for tests that check a run
// walks each folder once).
uint64_t OutputFolderWalks();

// The output folders of one run (a console run, one extraction command of the window), each
// opened as OpenOutputFolder opens it the first time a file goes there and kept open until the
// run ends, so that a run of many files into a few folders walks each folder once. Before a kept
// folder serves again, its name must still lead to that very folder (as the walk reached it: no
// link at its last level below the root) and the folder must still pass its level's checks;
// otherwise it is walked afresh, and refused as the walk refuses it. A refused folder or one that
// could not be opened is not kept. While one lives, the output folders asked for on the thread
// that made it (OpenOutputFolderOnce, new output files) come from it; one made inside another
// serves until it ends.
class TOutputFolderCache {
 public:
  TOutputFolderCache();
  ~TOutputFolderCache();
  TOutputFolderCache(const TOutputFolderCache&) = delete;
  TOutputFolderCache& operator=(const TOutputFolderCache&) = delete;

  std::shared_ptr<const TOutputFolder> Open(const std::string& folder, bool create);

  // The innermost cache that lives on this thread, or null.
  static TOutputFolderCache* OfThisThread();

 private:
  std::unordered_map<std::string, std::shared_ptr<const TOutputFolder>> Folders_;
  TOutputFolderCache* Outer_ = nullptr;
};

// OpenOutputFolder through this thread's TOutputFolderCache, when one lives.
std::shared_ptr<const TOutputFolder> OpenOutputFolderOnce(const std::string& folder, bool create);

// The path made lexically clean: no "//", "." or ".." levels, no trailing "/" (except "/").
std::string CleanPath(const std::string& path);
// The folder that holds a clean path: "/" for a level of the root, "." for a relative name alone.
std::string ParentPath(const std::string& path);
// The absolute form of path, made clean.
std::string AbsoluteCleanPath(const std::string& path);

// The roots and inputs of one run, known for as long as the scope lives. Thread-safe; several
// runs may hold scopes at once.
class TOutputScope {
 public:
  TOutputScope();
  ~TOutputScope();
  TOutputScope(const TOutputScope&) = delete;
  TOutputScope& operator=(const TOutputScope&) = delete;

  void AddRoot(const std::string& folder);
  void AddInputFile(const TFileIdentity& file);
  void AddInputFolder(const TFileIdentity& folder);
  bool HasInputFile(const TFileIdentity& file) const;
  bool HasInputFolder(const TFileIdentity& folder) const;

  struct THash {
    size_t operator()(const TFileIdentity& id) const {
      return std::hash<uint64_t>()(id.Inode * 0x9E3779B97F4A7C15ull ^ id.Device);
    }
  };

 private:
  friend struct TOutputScopes;
  std::unordered_set<std::string> Roots_;
  std::unordered_set<TFileIdentity, THash> Files_;
  std::unordered_set<TFileIdentity, THash> Folders_;
};

// True when file is one that a live scope reads.
bool IsRunInput(const TFileIdentity& file);
