// The run of cachetree: reads a cache directory's index.lst and writes the
// whole cache as a folder tree that mirrors the sites, with the links of its
// pages made local, a start page and a manifest, and as a web archive file.
#pragma once

#include <string>
#include <vector>

#include "platform/tree_platform.h"

namespace tree_export {

/// Exit status after a run in which everything was read and written (records
/// skipped for a missing cache file or address included).
constexpr int kExitDone = 0;
/// Exit status when a file could not be read or written, or the index could
/// not be read or held no record.
constexpr int kExitFailure = 1;
/// Exit status of a command line that cannot be run.
constexpr int kExitUsage = 2;

/// Runs cachetree with the command-line arguments after the program name;
/// returns the exit status.
int run_cachetree(const std::vector<std::string>& arguments, platform::TreePlatform& system);

}  // namespace tree_export
