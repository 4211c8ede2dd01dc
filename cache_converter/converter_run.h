// The run of quilbex: checks the option, then converts index.lst record by
// record in the current directory.
#pragma once

#include <string>
#include <vector>

#include "platform/system.h"

namespace cache_converter {

/// Runs the converter with the command-line arguments after the program
/// name; returns the exit status (platform/exit_status.h).
int run_converter(const std::vector<std::string>& arguments, platform::System& system);

}  // namespace cache_converter
