#include "link_rewriter/rewriter_run.h"

#include <memory>
#include <vector>

#include "link_rewriter/link_filter.h"
#include "platform/exit_status.h"
#include "text/ascii.h"
#include "text/printable_name.h"

namespace link_rewriter {
namespace {

using text::printable_name;

// Every message of salvorin. A message starts with its line break.
constexpr char kBanner[] =
    "\nSALVORIN ver 0.3 (C) 2026 the QUILBEX project"
    "\n*.html -> *.htm converter for QUILBEX & MS-DOS\n";
constexpr char kQuestion[] = "\n*.html -> *.htm , Are you sure ? [Y/N]";
constexpr char kAbort[] = "\n\n\x1b[31m NO! abort.\x1b[37m\n";
constexpr char kBackupExists[] = "\nwarning : exist back up file";

std::string error_text(const char* what, const std::string& name) {
  return std::string("\x1b[31mError : ") + what + " [" + printable_name(name) + "]\x1b[37m\n";
}

/// "\nedit : [%-12s]": padded to twelve, never cut.
std::string edit_line(const std::string& name) {
  std::string shown = printable_name(name);
  if (shown.size() < 12) shown.resize(12, ' ');
  return "\nedit : [" + shown + "]";
}

/// A failure that ends the run: the banner again, then the error.
int fail(platform::Console& console, const char* what, const std::string& name) {
  console.write_output(kBanner);
  console.write_output(error_text(what, name));
  console.flush_output(nullptr);
  return platform::kExitFailure;
}

/// How one page's turn ended.
enum class PageResult { kRewritten, kLeftAsItWas, kStop };

/// Moves one page aside to its backup and writes it anew through the filter.
/// A failure that ends the run has printed its message when kStop returns
/// with `*status` set.
PageResult rewrite_page(platform::Folder& folder, platform::Console& console, LinkFilter& filter,
                        const std::string& name, int* status) {
  // The page is opened as it is now, never through a link put in its place.
  platform::FileFacts facts;
  platform::OpenFailure failure;
  std::unique_ptr<platform::InputFile> input = folder.open_file(name, &facts, &failure);
  if (!input) {
    *status = fail(console, "can not open", name);
    return PageResult::kStop;
  }
  const std::string backup = backup_name(name);
  // From the moment the page is moved aside until its new file is closed,
  // the signals that would end the program are held back, so that a page
  // never exists only as its backup.
  platform::InterruptionHold hold(console);
  // The input stays open across the rename and goes on reading the same
  // content, now under the backup name. The rename never replaces a backup,
  // so the backup is looked for only when the rename fails: a backup from an
  // earlier run ends the run here. Any other file that cannot be moved aside
  // is left as it is, since writing under its name would cut away its
  // content; the walk goes on, and the run no longer counts as complete.
  std::string reason;
  platform::NoReplaceResult renamed = folder.rename_file(name, backup, &reason);
  if (renamed != platform::NoReplaceResult::kDone) {
    *status = platform::kExitFailure;
    if (folder.open_file(backup, &facts, &failure)) return PageResult::kStop;
    if (renamed == platform::NoReplaceResult::kTargetExists) console.write_output(kBackupExists);
    return PageResult::kLeftAsItWas;
  }
  // Another program may have put a file in the page's place between the
  // open and the rename: then the backup holds that file, not this page.
  if (!folder.is_same_file(backup, *input)) {
    *status = fail(console, "can not open", name);
    return PageResult::kStop;
  }
  console.write_output(edit_line(name));
  // The name is free now; if anything took it meanwhile, it is left alone
  // and the page stays whole in its backup.
  std::unique_ptr<platform::OutputFile> output = folder.create_file_like(name, *input, &reason);
  if (!output) {
    *status = fail(console, "can not open", name);
    return PageResult::kStop;
  }
  FilterResult result = filter.rewrite(*input, *output);
  bool closed = output->close();
  if (result != FilterResult::kDone || !closed) {
    // The page's content stays whole in its backup; the partial output goes.
    output.reset();
    input.reset();
    folder.remove_file(name, &reason);
    *status =
        fail(console, result == FilterResult::kReadFailed ? "can not read" : "can not write", name);
    return PageResult::kStop;
  }
  return PageResult::kRewritten;
}

}  // namespace

bool has_htm_extension(const std::string& name) {
  std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot != 4) return false;
  return text::starts_ignoring_ascii_case(name, dot + 1, "htm");
}

std::string backup_name(const std::string& name) { return name.substr(0, name.find('.')) + ".bak"; }

int run_rewriter(platform::System& system) {
  platform::Console& console = system.console();
  console.write_output(kBanner);
  console.write_output(kQuestion);
  int key = console.read_key();
  if (key != 'Y' && key != 'y') {
    console.write_output(kAbort);
    console.flush_output(nullptr);
    return platform::kExitFailure;
  }
  // The whole list is taken before the first file changes, so that no file
  // the run creates is met again. Only the ordinary files the system shows
  // count: never a link, a folder, a device or a hidden file.
  std::unique_ptr<platform::Folder> folder = system.current_folder();
  std::vector<platform::FolderEntry> entries;
  std::string reason;
  if (!folder->list(&entries, &reason)) return fail(console, "can not open", ".");
  int status = platform::kExitNormal;
  LinkFilter filter;
  for (const platform::FolderEntry& entry : entries) {
    if (entry.kind != platform::FolderEntry::Kind::kFile || entry.hidden) continue;
    if (!has_htm_extension(entry.name)) continue;
    if (rewrite_page(*folder, console, filter, entry.name, &status) == PageResult::kStop) {
      return status;
    }
    // With the console gone nobody sees what the run does: it ends between
    // two pages, never inside one.
    if (console.output_failed()) return platform::kExitFailure;
  }
  if (!console.flush_output(nullptr)) return platform::kExitFailure;
  return status;
}

}  // namespace link_rewriter
