// cachetree's command line: its options and operands, its usage, help and
// version, and the run they ask for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"
#include "tree_export/export_run.h"

namespace cachetree {

/// What a command line asks for.
enum class Command { kRun, kHelp, kVersion, kUsageError };

/// What the command line asks of a disk image given in place of CACHE_DIR.
struct ImageOptions {
  bool list = false;                 ///< --list: print the caches of the image
  bool deleted = false;              ///< --deleted: read deleted files too
  std::optional<std::string> cache;  ///< --cache PATH: the one cache to export
  std::optional<std::string> zone;   ///< --timezone ZONE: the zone of FAT's times

  /// Whether any of them is given.
  bool given() const { return list || deleted || cache || zone; }
};

/// cachetree's command line, parsed.
struct CommandLine {
  Command command = Command::kRun;
  std::string problem;  ///< why it is refused, for kUsageError
  /// The run's options; take_folders() sets its folders from the operands.
  tree_export::ExportOptions options;
  bool warc_given = false;            ///< --warc, even with an empty FILE
  bool wacz_given = false;            ///< --wacz, even with an empty FILE
  std::vector<std::string> operands;  ///< CACHE_DIR (or IMAGE) and OUT_DIR, as given
  ImageOptions image;
};

/// What the usage and the help say of disk images.
enum class DiskImages {
  kRead,     ///< how IMAGE and its options are given
  kNotRead,  ///< that this build reads none
};

/// The command-line arguments after the program name, parsed: every
/// option checked, the operands kept as they are for take_folders().
CommandLine parse_command_line(const std::vector<std::string>& arguments);

/// Sets the cache folder and the output folder of `options` from
/// `operands`, as `line` (its --warc and --wacz) lets them be given; false,
/// and why, for too few or too many, or an empty path.
bool take_folders(const CommandLine& line, const std::vector<std::string>& operands,
                  tree_export::ExportOptions* options, std::string* problem);

/// Refuses the command line: "cachetree: PROBLEM" and the usage on
/// standard error; returns the exit status of a command line that cannot
/// be run.
int refuse_command_line(const std::string& problem, DiskImages images, platform::System& system);

/// Answers `line`: its help, its version or why it is refused, or its run
/// on a cache folder, where the options of a disk image are refused;
/// returns the exit status (platform/exit_status.h).
int run_cachetree(const CommandLine& line, DiskImages images, platform::System& system);

}  // namespace cachetree
