// salvorin: rewrites the .htm pages of the current directory so that their
// links lead to the 8.3 names that quilbex gave the cached documents.
#include "link_rewriter/rewriter_run.h"
#include "platform/platform.h"

int main() {
  std::unique_ptr<platform::Platform> system = platform::make_native_platform();
  return link_rewriter::run_rewriter(*system);
}
