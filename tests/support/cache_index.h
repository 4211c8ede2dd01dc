// Lines of a cache index as the tests write them.
#pragma once

#include <string>

namespace testing_support {

/// The header line of the tests' indexes.
const std::string kIndexHeader = "WTALK CACHE 1.5\r\n";

/// One line of an index: the address, its form feed, a lead-in ending in the
/// cache file name, further fields, and CR LF.
inline std::string index_record(const std::string& address, const std::string& cache_file) {
  return address + "\x0c" + "C:\\WTALK\\CACHE\\" + cache_file + " 1024 970612\r\n";
}

}  // namespace testing_support
