// salvorin: rewrites the .htm pages of the current directory so that their
// links lead to the 8.3 names that quilbex gave the cached documents.
#include "link_rewriter/rewriter_run.h"
#include "platform/system.h"

int main() {
  // salvorin writes no file aside; were it to, the temporary names would
  // begin so.
  std::unique_ptr<platform::System> system = platform::make_native_system("salvorin-part-");
  return link_rewriter::run_rewriter(*system);
}
