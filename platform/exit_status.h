// The exit statuses of the three programs' runs, in one list, so that a
// status means the same whichever program ends with it.
#pragma once

namespace platform {

/// A run that did what it was asked; for cachetree, records skipped for a
/// missing cache file or address included.
constexpr int kExitNormal = 0;

/// Every failure. quilbex: no option, an index that cannot be opened or
/// whose reading failed part-way, a rename or copy that failed for another
/// reason than an existing name, or an index that held no CR LF. salvorin:
/// the abort, or a page left as it was because it could not be moved aside.
/// cachetree: a file that could not be read or written, or an index that
/// could not be read or held no record.
constexpr int kExitFailure = 1;

/// A command line that the program does not take: cachetree's that cannot
/// be run, and quilbex's option that is neither R nor C, in a run that did
/// not fail otherwise.
constexpr int kExitUsage = 2;

}  // namespace platform
