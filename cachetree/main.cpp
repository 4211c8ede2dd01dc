// cachetree: writes the cache directory of an old web browser as a folder
// tree that mirrors the sites, every link to a cached document working, and
// as a web archive file.
#include <string>
#include <vector>

#include "cachetree/image_run.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::unique_ptr<platform::System> system =
      platform::make_native_system(platform::kTemporaryTreeFilePrefix);
  return cachetree::run(arguments, *system);
}
