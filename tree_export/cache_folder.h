// Where the cache of a CACHE_DIR operand is: the folder itself, the folder
// of an index.lst given in its place, or a folder below it that holds an
// index.lst, as a user who points at a disk's copy expects.
#pragma once

#include <string>
#include <vector>

#include "platform/system.h"

namespace tree_export {

/// The folder of the cache that `given` names: a path to a file named
/// index.lst (in any letter case) is that file's folder; any other path is
/// the folder itself.
std::string cache_folder_of(const std::string& given);

/// The folders below `folder` that hold an index.lst, by their paths from
/// it, nearest first: searched a few levels deep, never through a link,
/// and only until a few are found. For a folder that holds none itself.
std::vector<std::string> caches_below(platform::Folder& folder);

}  // namespace tree_export
