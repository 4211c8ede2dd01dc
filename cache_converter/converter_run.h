// The run of quilbex: checks the option, then converts index.lst record by
// record in the current directory.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace cache_converter {

/// Exit status after a normal run.
constexpr int kExitNormal = 0;
/// Exit status of every failure exit: no option, an index that cannot be
/// opened, or one whose reading failed part-way; and of a run in which a
/// rename or copy failed for another reason than an existing name, or whose
/// index held no CR LF.
constexpr int kExitFailure = 1;
/// Exit status of a run over the index with an option that is neither R nor C.
constexpr int kExitUnknownOption = 2;

/// Runs the converter with the command-line arguments after the program
/// name; returns the exit status.
int run_converter(const std::vector<std::string>& arguments, platform::Platform& system);

}  // namespace cache_converter
