// The parts of the scratch directory helpers that are the same everywhere.
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/scratch_directory.h"

namespace testing_support {

void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return "<missing>";
  // Whole blocks at a time: the tests read files of many megabytes.
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace testing_support
