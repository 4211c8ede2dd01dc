/*
 * Streams pieces into a file created aside, sets its time while it is still open and closes it
 * last; the overload for a whole string takes the same path with one piece.
 */
#include "tree_export/tree_files.h"

#include <memory>

namespace tree_export {

// An empty folder gives the bare name, and no slash is doubled: "out/" and "a" give "out/a".
std::string below(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(name);
  return path;
}

bool write_new_file(const FilePlace& to, const std::function<bool(const PieceSink&)>& write_pieces,
                    const platform::FileTime* modified, Console& console, std::string* reason) {
  std::unique_ptr<platform::OutputFile> file = to.folder.create_file_aside(to.name, reason);
  if (!file) {
    console.error(to.path, *reason);
    return false;
  }
  bool written = write_pieces([&file](std::string_view piece) {
    return file->write(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
  });
  // Stays empty unless setting the time fails with a reason; if it is empty, the reason reported
  // is the file's own.
  std::string time_failure;
  if (written && modified != nullptr) {
    written = to.folder.set_modified_time(*file, *modified, &time_failure);
  }
  // A file that is not closed goes, and so does one whose close failed.
  if (written && file->close()) return true;
  *reason = time_failure.empty() ? file->failure_reason() : time_failure;
  console.error(to.path, *reason);
  return false;
}

bool write_new_file(const FilePlace& to, const std::string& bytes,
                    const platform::FileTime* modified, Console& console, std::string* reason) {
  return write_new_file(
      to, [&bytes](const PieceSink& write) { return write(bytes); }, modified, console, reason);
}

}  // namespace tree_export
