#include "disk_image/time_zone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace disk_image {
namespace {

/// A TZif header of `version` ('\0' for 1, '2', ...) with its counts
/// (tzh_ttisutcnt, tzh_ttisstdcnt, tzh_leapcnt, tzh_timecnt, tzh_typecnt,
/// tzh_charcnt), each four bytes big-endian.
std::string zone_header(char version, const std::vector<std::uint32_t>& counts) {
  std::string bytes = std::string("TZif") + version + std::string(15, '\0');
  for (std::uint32_t count : counts) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(count >> shift);
  }
  return bytes;
}

/// The header and its data, zeros of the size the counts give with times
/// of `time_size` bytes.
std::string zone_block(char version, const std::vector<std::uint32_t>& counts, int time_size) {
  const std::size_t data = counts[3] * (time_size + 1) + counts[4] * 6 + counts[5] +
                           counts[2] * (time_size + 4) + counts[1] + counts[0];
  return zone_header(version, counts) + std::string(data, '\0');
}

TEST(ZoneFileKind, HeadersOfBothVersions) {
  // One zone as zic writes it: two transitions, two types, eight bytes of
  // abbreviations; `leap` leap seconds.
  const auto counts = [](std::uint32_t leap) {
    return std::vector<std::uint32_t>{2, 2, leap, 2, 2, 8};
  };
  // zic -b slim: a first header that counts nothing, the zone after it.
  const std::string slim_first = zone_block('2', {0, 0, 0, 0, 1, 1}, 4);
  const std::string fat_v2 = zone_block('2', counts(0), 4) + zone_block('2', counts(0), 8);
  struct Case {
    const char* name;
    std::string head;
    ZoneFile kind;
  };
  const std::vector<Case> cases = {
      {"version 1", zone_block('\0', counts(0), 4), ZoneFile::kZone},
      {"version 1, leap seconds", zone_block('\0', counts(27), 4), ZoneFile::kLeapSeconds},
      {"version 2", fat_v2, ZoneFile::kZone},
      {"version 3", zone_block('3', counts(0), 4) + zone_block('3', counts(0), 8), ZoneFile::kZone},
      {"version 2, leap seconds in both",
       zone_block('2', counts(27), 4) + zone_block('2', counts(27), 8), ZoneFile::kLeapSeconds},
      {"version 2 slim", slim_first + zone_block('2', counts(0), 8), ZoneFile::kZone},
      {"version 2 slim, leap seconds", slim_first + zone_block('2', counts(27), 8),
       ZoneFile::kLeapSeconds},
      {"version 2, its second header only just whole",
       fat_v2.substr(0, zone_block('2', counts(0), 4).size() + 44), ZoneFile::kZone},
      {"version 2 cut in its second header",
       fat_v2.substr(0, zone_block('2', counts(0), 4).size() + 43), ZoneFile::kNoZone},
      {"version 2 without a second header", zone_block('2', counts(0), 4), ZoneFile::kNoZone},
      {"version 2, counts past the file",
       zone_header('2', {0, 0, 0, 0xffffffff, 0xffffffff, 0xffffffff}),
       ZoneFile::kNoZone},
      {"header cut short", zone_block('\0', counts(0), 4).substr(0, 43), ZoneFile::kNoZone},
      {"magic alone", "TZif", ZoneFile::kNoZone},
      {"empty", "", ZoneFile::kNoZone},
      {"a text of the database",
       "# Allowance for leap seconds added to each time zone file.\n" + std::string(44, '#'),
       ZoneFile::kNoZone},
      {"magic in small letters", "tzif" + zone_block('\0', counts(0), 4).substr(4),
       ZoneFile::kNoZone},
  };
  for (const Case& c : cases) EXPECT_EQ(zone_file_kind(c.head), c.kind) << c.name;
}

TEST(TimeZoneRule, OffsetsNamesAndRefusals) {
  struct Case {
    std::string zone;
    bool taken;
    std::string rule;  ///< empty for a name the zone database is asked about
  };
  const std::vector<Case> cases = {
      {"", true, "UTC0"},
      // TZ counts west of Greenwich: east is negative.
      {"+01:00", true, "UTC-01:00"},
      {"-05:30", true, "UTC+05:30"},
      {"+14:00", true, "UTC-14:00"},
      {"-12:00", true, "UTC+12:00"},
      {"Europe/Berlin", true, ""},
      {"America/Argentina/Buenos_Aires", true, ""},
      {"+14:01", false, ""},
      {"-12:30", false, ""},
      {"+1:00", false, ""},
      {"+01:60", false, ""},
      {"+0100", false, ""},
      {"/etc/passwd", false, ""},
      {"../etc/passwd", false, ""},
      {"Europe/", false, ""},
      {"UTC 0", false, ""},
  };
  for (const Case& c : cases) {
    std::string rule = "stale";
    std::string reason;
    EXPECT_EQ(time_zone_rule(c.zone, &rule, &reason), c.taken) << c.zone;
    if (c.taken) {
      EXPECT_EQ(rule, c.rule) << c.zone;
    } else {
      EXPECT_EQ(reason, "unknown time zone " + c.zone + " (give +HH:MM, -HH:MM or a zone name)");
    }
  }
}

}  // namespace
}  // namespace disk_image
