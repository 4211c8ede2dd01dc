// quilbex: gives every cached document of a browser cache directory the file
// name at the end of its address.
#include <string>
#include <vector>

#include "cache_converter/converter_run.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::unique_ptr<platform::System> system =
      platform::make_native_system(platform::kTemporaryCopyPrefix);
  return cache_converter::run_converter(arguments, *system);
}
