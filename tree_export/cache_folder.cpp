#include "tree_export/cache_folder.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "text/ascii.h"

namespace tree_export {
namespace {

constexpr char kIndexName[] = "index.lst";
/// A cache lies no deeper below the folder given than this, and no more
/// folders than these are looked at: a copy of a disk holds it a few
/// levels down (WTALK/CACHE).
constexpr int kMaxDepth = 6;
constexpr std::size_t kMaxFolders = 10000;
/// The search ends once this many caches are found: one is the cache, two
/// are a choice the user makes.
constexpr std::size_t kEnoughCaches = 5;

bool names_index(std::string_view name) { return text::same_ignoring_ascii_case(name, kIndexName); }

/// Whether a listing holds a file named index.lst in any letter case.
bool holds_index(const std::vector<platform::FolderEntry>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const platform::FolderEntry& entry) {
    return entry.kind == platform::FolderEntry::Kind::kFile && names_index(entry.name);
  });
}

/// A folder the search is yet to list, and its path from the top.
struct Pending {
  std::unique_ptr<platform::Folder> opened;  ///< null for the top, which the caller holds
  platform::Folder* folder;
  std::string path;
  int depth;
};

/// Lists `pending` and adds its path to `found` when it holds an index;
/// else adds the folders in it to `next`, while fewer than `*room` are.
void search_one(Pending& pending, std::vector<std::string>* found, std::vector<Pending>* next,
                std::size_t* room) {
  std::vector<platform::FolderEntry> entries;
  std::string reason;
  if (!pending.folder->list(&entries, &reason)) return;
  if (!pending.path.empty() && holds_index(entries)) {
    found->push_back(pending.path);
    return;
  }
  if (pending.depth == kMaxDepth) return;
  for (const platform::FolderEntry& entry : entries) {
    if (entry.kind != platform::FolderEntry::Kind::kFolder || *room == 0) continue;
    --*room;
    std::unique_ptr<platform::Folder> folder = pending.folder->open_subfolder(entry.name, &reason);
    if (!folder) continue;
    platform::Folder* opened = folder.get();
    next->push_back({std::move(folder), opened,
                     pending.path.empty() ? entry.name : pending.path + "/" + entry.name,
                     pending.depth + 1});
  }
}

}  // namespace

std::string cache_folder_of(const std::string& given) {
  const std::size_t slash = given.find_last_of("/\\");
  if (!names_index(slash == std::string::npos ? given : given.substr(slash + 1))) return given;
  if (slash == std::string::npos) return ".";
  return slash == 0 ? given.substr(0, 1) : given.substr(0, slash);
}

// Breadth first, so that the caches nearest to the top come first.
std::vector<std::string> caches_below(platform::Folder& folder) {
  std::vector<std::string> found;
  std::vector<Pending> level;
  level.push_back({nullptr, &folder, "", 0});
  std::size_t room = kMaxFolders;
  while (!level.empty() && found.size() < kEnoughCaches) {
    std::vector<Pending> next;
    for (Pending& pending : level) search_one(pending, &found, &next, &room);
    level = std::move(next);
  }
  return found;
}

}  // namespace tree_export
