#include "disk_image/time_zone.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace disk_image {
namespace {

/// Where the C library finds a zone's name.
constexpr char kZoneDatabase[] = "/usr/share/zoneinfo/";
/// The size of a TZif header: the magic "TZif", the version, 15 unused
/// bytes and six counts of four bytes each.
constexpr std::size_t kHeaderSize = 44;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int two_digits(const std::string& text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

std::string unknown_zone(const std::string& zone) { return kUnknownZone + zone + kZoneForms; }

/// The header's count number `which` (0: tzh_ttisutcnt, ..., 2:
/// tzh_leapcnt, ..., 5: tzh_charcnt), a big-endian number of four bytes.
std::uint64_t header_count(std::string_view header, int which) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    count = count << 8 | static_cast<unsigned char>(header[20 + 4 * which + i]);
  }
  return count;
}

/// The size of the data after `header` whose times are `time_size` bytes:
/// the transition times and their types, the local time types, the
/// abbreviations, the leap seconds and the two indicator lists.
std::uint64_t data_size(std::string_view header, std::uint64_t time_size) {
  return header_count(header, 3) * (time_size + 1) + header_count(header, 4) * 6 +
         header_count(header, 5) + header_count(header, 2) * (time_size + 4) +
         header_count(header, 1) + header_count(header, 0);
}

bool is_header(std::string_view bytes) {
  return bytes.size() >= kHeaderSize && bytes.substr(0, 4) == "TZif";
}

/// Up to `limit` first bytes of the file at `path`; false when it is no
/// ordinary file or does not read.
bool read_head(const std::string& path, std::size_t limit, std::string* bytes) {
  struct stat facts;
  if (::stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->resize(limit);
  const std::size_t count = std::fread(&(*bytes)[0], 1, limit, file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  bytes->resize(count);
  return !failed;
}

}  // namespace

bool time_zone_rule(const std::string& zone, std::string* rule, std::string* reason) {
  rule->clear();
  if (zone.empty()) {
    *rule = "UTC0";
    return true;
  }
  if (zone[0] == '+' || zone[0] == '-') {
    // +HH:MM, up to +14:00 and down to -12:00, as the zones of the world.
    const bool shaped = zone.size() == 6 && is_digit(zone[1]) && is_digit(zone[2]) &&
                        zone[3] == ':' && is_digit(zone[4]) && is_digit(zone[5]);
    const int minutes = shaped ? two_digits(zone, 1) * 60 + two_digits(zone, 4) : -1;
    if (!shaped || two_digits(zone, 4) >= 60 || minutes > (zone[0] == '+' ? 14 * 60 : 12 * 60)) {
      *reason = unknown_zone(zone);
      return false;
    }
    *rule = std::string("UTC") + (zone[0] == '+' ? '-' : '+') + zone.substr(1);
    return true;
  }
  // A zone name: letters, digits, '_', '-', '+' in parts joined by '/',
  // never a part that leads out of the database.
  const bool plain = std::all_of(zone.begin(), zone.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' ||
           c == '-' || c == '+' || c == '/';
  });
  if (!plain || zone[0] == '/' || zone.back() == '/') {
    *reason = unknown_zone(zone);
    return false;
  }
  return true;
}

ZoneFile zone_file_kind(std::string_view head) {
  if (!is_header(head)) return ZoneFile::kNoZone;
  if (header_count(head, 2) != 0) return ZoneFile::kLeapSeconds;
  if (head[4] == '\0') return ZoneFile::kZone;
  // From version 2 on, readers take the header and data after the first
  // data, with times of eight bytes; a slim file's first header counts
  // nothing at all, its leap seconds included.
  const std::uint64_t second = kHeaderSize + data_size(head, 4);
  if (second > head.size() || !is_header(head.substr(second))) return ZoneFile::kNoZone;
  return header_count(head.substr(second), 2) != 0 ? ZoneFile::kLeapSeconds : ZoneFile::kZone;
}

bool local_time_zone_rule(const std::string& zone, std::string* rule, std::string* reason) {
  if (!time_zone_rule(zone, rule, reason)) return false;
  if (!rule->empty()) return true;
  std::string head;
  const bool read = read_head(kZoneDatabase + zone, kZoneFileHead, &head);
  const ZoneFile kind = read ? zone_file_kind(head) : ZoneFile::kNoZone;
  if (kind != ZoneFile::kZone) {
    *reason = kind == ZoneFile::kLeapSeconds ? kTimeZone + zone + kLeapSecondZone
                                             : unknown_zone(zone);
    return false;
  }
  *rule = zone;
  return true;
}

}  // namespace disk_image
