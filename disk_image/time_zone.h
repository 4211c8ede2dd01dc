// The zone given for the local times of a FAT file system, as the C
// library's TZ rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace disk_image {

/// How a refused zone is told: "unknown time zone NAME (give ...)".
constexpr char kUnknownZone[] = "unknown time zone ";
/// What may be given instead, after the refused zone's name.
constexpr char kZoneForms[] = " (give +HH:MM, -HH:MM or a zone name)";
/// How a zone is named when it is refused for what its file holds.
constexpr char kTimeZone[] = "time zone ";
/// How a zone of the database that counts leap seconds ("right/UTC") is
/// refused, after kTimeZone and its name: FAT's clock never counted them, and the
/// C library would move every time by them.
constexpr char kLeapSecondZone[] =
    " counts leap seconds (give +HH:MM, -HH:MM or a zone name without them)";

/// The TZ rule for `zone`: "UTC0" for "", "UTC-01:00" for "+01:00" (TZ
/// counts west of Greenwich); empty for what may be a zone name of the
/// system's database. False, and why, for what is neither.
bool time_zone_rule(const std::string& zone, std::string* rule, std::string* reason);

/// What the first bytes of a file of the zone database are.
enum class ZoneFile {
  kZone,         ///< a compiled zone (TZif) without leap seconds
  kLeapSeconds,  ///< a compiled zone whose times count leap seconds
  kNoZone,       ///< anything else: a table, a text, a truncated zone
};

/// The most bytes of a zone file that zone_file_kind() needs: its first
/// header and data and the second header of a version 2 file fit in it.
constexpr std::size_t kZoneFileHead = 64 * 1024;

/// What `head`, the first bytes of a file (up to kZoneFileHead), is: both
/// the version 1 header and, from version 2 on, the one after its data
/// must say there are no leap seconds (tzfile(5)).
ZoneFile zone_file_kind(std::string_view head);

/// The TZ rule for `zone` as time_zone_rule() gives it, a zone name taken
/// only when the system's zone database holds it as a zone without leap
/// seconds (the C library takes an unknown name as UTC without a word).
bool local_time_zone_rule(const std::string& zone, std::string* rule, std::string* reason);

}  // namespace disk_image
