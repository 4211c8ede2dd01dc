// The files of the tree: where one goes, and one written aside and named
// only when it is whole and has its time.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/folder.h"
#include "tree_export/export_console.h"
#include "tree_export/start_page.h"

namespace tree_export {

/// A path below a folder given on the command line, for messages.
std::string below(const std::string& folder, std::string_view name);

/// Where a file of the tree goes.
struct FilePlace {
  platform::Folder& folder;  ///< the folder that holds it
  std::string name;          ///< its name in `folder`
  std::string local_path;    ///< its path below OUT_DIR
  std::string path;          ///< its path for messages, OUT_DIR's as given included
};

/// Writes bytes into a new file at `to`, handed over by `write_pieces` in
/// pieces, and gives it the time `modified` unless that is null: written
/// aside, the file gets its name only when it is whole and has its time,
/// so that a file of the tree never stands without it. A failure is
/// reported under `to.path`, and its reason kept in `reason`.
bool write_new_file(const FilePlace& to, const std::function<bool(const PieceSink&)>& write_pieces,
                    const platform::FileTime* modified, Console& console, std::string* reason);

/// write_new_file() of `bytes`, in one piece.
bool write_new_file(const FilePlace& to, const std::string& bytes,
                    const platform::FileTime* modified, Console& console, std::string* reason);

}  // namespace tree_export
