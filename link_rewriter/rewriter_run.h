// The run of salvorin: after a confirmation key, every .htm file of the
// current directory is moved aside to its .bak backup and written anew
// through the link filter.
#pragma once

#include <string>

#include "platform/system.h"

namespace link_rewriter {

/// Runs the rewriter in the current directory; returns the exit status
/// (platform/exit_status.h).
int run_rewriter(platform::System& system);

/// Whether the text after the name's last dot is "htm" in any letter case.
bool has_htm_extension(const std::string& name);

/// The backup name: the name's characters before its first dot, then ".bak".
std::string backup_name(const std::string& name);

}  // namespace link_rewriter
