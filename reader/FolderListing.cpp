// The one folder lister: readdir over each level, each entry looked at through links.
#include "reader/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>

namespace {

void ListLevel(const std::string& folder, const std::string& prefix, int depth,
               const TFolderListing& listing, std::vector<TFolderEntry>& out) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  const int fd = ::dirfd(dir);
  std::vector<std::string> below;
  while (const dirent* entry = ::readdir(dir)) {
    if (out.size() >= listing.Limit) break;
    const std::string name = entry->d_name;
    if (name == "." || (name == ".." && !listing.WithParent)) continue;
    if (prefix.empty() && listing.TakeName && !listing.TakeName(name)) continue;
    TFolderEntry found;
    found.Name = prefix + name;
    // The entry's own details matter only for a link; where the folder says what the entry is
    // and it is no link, the one look through links tells everything.
    struct stat own {};
    const bool maybeLink = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
    const bool haveOwn =
        maybeLink && ::fstatat(fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0;
    if (::fstatat(fd, name.c_str(), &found.Info, 0) == 0) {
      found.HasInfo = true;
      const bool link = haveOwn && S_ISLNK(own.st_mode);
      found.Kind = S_ISREG(found.Info.st_mode) ? TFolderEntryKind::File
                   : S_ISDIR(found.Info.st_mode)
                       ? (link ? TFolderEntryKind::FolderLink : TFolderEntryKind::Folder)
                       : TFolderEntryKind::Other;
    } else if (haveOwn) {
      found.Info = own;
      found.HasInfo = true;
    }
    if (found.Kind == TFolderEntryKind::Folder && name != ".." && depth < listing.Depth)
      below.push_back(name);
    if ((listing.Kinds & static_cast<uint8_t>(found.Kind)) != 0) out.push_back(std::move(found));
  }
  ::closedir(dir);
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string& sub : below)
    ListLevel(base + sub + "/", prefix + sub + "/", depth + 1, listing, out);
}

}  // namespace

std::vector<TFolderEntry> ListFolder(const std::string& folder, const TFolderListing& listing) {
  std::vector<TFolderEntry> entries;
  ListLevel(folder, std::string(), 0, listing, entries);
  if (listing.SortByName)
    std::sort(entries.begin(), entries.end(),
              [](const TFolderEntry& a, const TFolderEntry& b) { return a.Name < b.Name; });
  return entries;
}

std::vector<std::string> FolderEntryNames(const std::string& folder,
                                          const TFolderListing& listing) {
  std::vector<std::string> names;
  for (TFolderEntry& entry : ListFolder(folder, listing)) names.push_back(std::move(entry.Name));
  return names;
}
