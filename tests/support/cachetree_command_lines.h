// The command lines that cachetree answers before it reads anything, with
// what it prints and its status: written once for the run's unit test and
// the built program's test.
#pragma once

#include <string>
#include <vector>

#include "tests/support/expected_texts.h"

namespace testing_support {

/// One command line and what cachetree answers it.
struct CachetreeCommandLine {
  std::vector<std::string> arguments;
  int status = 0;
  std::string output;          ///< all of standard output, or its start
  bool output_starts = false;  ///< `output` is only the start (the help)
  std::string errors;          ///< all of standard error
};

/// Every such command line: refused with status 2 and the usage, or
/// answered with the help or the version. None reads or writes a file.
/// `usage` is the usage text of the program under test (cachetree_usage()).
inline std::vector<CachetreeCommandLine> cachetree_command_lines(const std::string& usage) {
  return {
      {{}, 2, "", false, "cachetree: missing arguments\n" + usage},
      {{"cache"}, 2, "", false, "cachetree: missing arguments\n" + usage},
      {{"a", "b", "c"}, 2, "", false, "cachetree: too many arguments\n" + usage},
      {{"-x", "cache", "out"}, 2, "", false, "cachetree: unknown option -x\n" + usage},
      {{"--frobnicate", "a", "b"},
       2,
       "",
       false,
       "cachetree: unknown option --frobnicate\n" + usage},
      {{"cache", "out", "--warc"}, 2, "", false, "cachetree: option --warc needs a FILE\n" + usage},
      {{"cache", "out", "--wacz"}, 2, "", false, "cachetree: option --wacz needs a FILE\n" + usage},
      {{"--help"}, 0, usage, true, ""},
      {{"-h", "cache"}, 0, usage, true, ""},
      {{"--version"}, 0, std::string("cachetree ") + PROJECT_VERSION_TEXT + "\n", false, ""},
      // An empty path is no path: never the current folder, never a missing
      // operand.
      {{"", "out"}, 2, "", false, "cachetree: empty path for CACHE_DIR\n" + usage},
      {{"cache", ""}, 2, "", false, "cachetree: empty path for OUT_DIR\n" + usage},
      {{"", ""}, 2, "", false, "cachetree: empty path for CACHE_DIR\n" + usage},
      {{"--warc", "", "cache", "out"},
       2,
       "",
       false,
       "cachetree: empty path for --warc FILE\n" + usage},
      {{"--warc=", "cache"}, 2, "", false, "cachetree: empty path for --warc FILE\n" + usage},
      {{"--wacz", "", "cache", "out"},
       2,
       "",
       false,
       "cachetree: empty path for --wacz FILE\n" + usage},
      {{"--wacz=", "cache"}, 2, "", false, "cachetree: empty path for --wacz FILE\n" + usage},
      {{"--wacz", "a.wacz", ""}, 2, "", false, "cachetree: empty path for CACHE_DIR\n" + usage},
      {{"--warc", "a.warc.gz", ""}, 2, "", false, "cachetree: empty path for CACHE_DIR\n" + usage},
      {{"--warc", "a.warc.gz", "cache", ""},
       2,
       "",
       false,
       "cachetree: empty path for OUT_DIR\n" + usage},
      {{"--", "cache", ""}, 2, "", false, "cachetree: empty path for OUT_DIR\n" + usage},
      {{"--default-charset", "latin-99", "cache", "out"},
       2,
       "",
       false,
       "cachetree: --default-charset latin-99: names no encoding a page can be read in\n" + usage},
      {{"--default-charset=utf-16le", "cache", "out"},
       2,
       "",
       false,
       "cachetree: --default-charset utf-16le: names no encoding a page can be read in\n" + usage},
      {{"--default-charset=iso-2022-kr", "cache", "out"},
       2,
       "",
       false,
       "cachetree: --default-charset iso-2022-kr: names no encoding a page can be read in\n" +
           usage},
      {{"cache", "out", "--default-charset"},
       2,
       "",
       false,
       "cachetree: option --default-charset needs a NAME\n" + usage},
  };
}

}  // namespace testing_support
