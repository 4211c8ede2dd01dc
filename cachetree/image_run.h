// cachetree's run on a disk image: the caches found in the image, listed
// or exported, one as a cache folder is, several each into its own folder
// of OUT_DIR under one start page. A cache folder goes to the run as it is.
#pragma once

#include <string>
#include <vector>

#include "platform/system.h"

namespace cachetree {

/// Runs cachetree with the command-line arguments after the program name,
/// on a disk image when its CACHE operand is an ordinary file; returns the
/// exit status (platform/exit_status.h).
int run(const std::vector<std::string>& arguments, platform::System& system);

}  // namespace cachetree
