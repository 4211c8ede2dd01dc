// The run of cachetree: reads a cache directory's index.lst and writes the
// whole cache as a folder tree that mirrors the sites, with the links of its
// pages made local, a start page and a manifest, and as a web archive file.
#pragma once

#include <string>
#include <vector>

#include "platform/tree_platform.h"

namespace tree_export {

/// Runs cachetree with the command-line arguments after the program name;
/// returns the exit status (platform/exit_status.h).
int run_cachetree(const std::vector<std::string>& arguments, platform::TreePlatform& system);

}  // namespace tree_export
