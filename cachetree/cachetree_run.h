// cachetree's command line: its options and operands, its usage, help and
// version, and the run they ask for.
#pragma once

#include <string>
#include <vector>

#include "platform/system.h"

namespace cachetree {

/// What a caller that reads caches from elsewhere (a disk image) adds.
struct RunAdditions {
  std::string usage;  ///< lines after the usage's own
  std::string help;   ///< lines after the help's options
  /// Notes on where the cache was read, for the summary and the start page.
  std::vector<std::string> notes;
};

/// The usage lines, with those `additions` adds.
std::string cachetree_usage(const RunAdditions& additions);

/// Runs cachetree with the command-line arguments after the program name;
/// returns the exit status (platform/exit_status.h).
int run_cachetree(const std::vector<std::string>& arguments, platform::System& system);

/// Runs cachetree as above, with what `additions` adds.
int run_cachetree(const std::vector<std::string>& arguments, platform::System& system,
                  const RunAdditions& additions);

}  // namespace cachetree
