// The programs' fixed message texts as the tests expect them, written out
// byte for byte once, apart from the programs' own copies.
#pragma once

#include <string>

namespace testing_support {

/// quilbex's usage text: banner, title, usage and option lines.
const std::string kQuilbexUsage =
    "\nQUILBEX ver 0.5 (C) 2026 the QUILBEX project"
    "\nWorld TALK (C)ZELM v1.5.1 cache converter for MS-DOS\n"
    "\nusage : quilbex [R or C]"
    "\noption: R:rename , C:convert\n";
/// quilbex's message when index.lst cannot be opened.
const std::string kQuilbexIndexNotOpened = "\x1b[31mError : can not open [index.lst]\x1b[37m\n";
/// quilbex's message when a read of index.lst fails.
const std::string kQuilbexIndexNotRead = "\x1b[31m\nError : can not read [index.lst]\x1b[37m\n";
/// quilbex's closing banner.
const std::string kQuilbexClosing =
    "\n\nQUILBEX ver 0.5 (C) 2026 the QUILBEX project"
    "\nWorld TALK (C)ZELM v1.5.1 cache converter for MS-DOS\n";
/// salvorin's banner.
const std::string kSalvorinBanner =
    "\nSALVORIN ver 0.3 (C) 2026 the QUILBEX project"
    "\n*.html -> *.htm converter for QUILBEX & MS-DOS\n";
/// salvorin's question.
const std::string kSalvorinQuestion = "\n*.html -> *.htm , Are you sure ? [Y/N]";
/// What salvorin prints before it acts: the banner and the question.
const std::string kSalvorinStart = kSalvorinBanner + kSalvorinQuestion;
/// salvorin's answer to any key but Y or y.
const std::string kSalvorinAbort = "\n\n\x1b[31m NO! abort.\x1b[37m\n";

/// cachetree's usage text, printed after a command line it refuses and at
/// the start of its help.
const std::string kCachetreeUsage =
    "usage: cachetree [-q] CACHE_DIR OUT_DIR\n"
    "       cachetree [-q] --warc FILE CACHE_DIR [OUT_DIR]\n"
    "       cachetree [-q] --wacz FILE CACHE_DIR [OUT_DIR]\n";

/// cachetree's whole usage text: kCachetreeUsage, then how a build that
/// reads disk images takes one, or that this build reads none.
inline std::string cachetree_usage(bool reads_images) {
  return kCachetreeUsage +
         (reads_images
              ? "       cachetree [-q] [--warc FILE] [--deleted] [--timezone ZONE] [--cache PATH]\n"
                "                 IMAGE OUT_DIR\n"
                "       cachetree [--deleted] [--timezone ZONE] --list IMAGE\n"
              : "       (this build reads no disk images: IMAGE, --list, --cache, --timezone\n"
                "       and --deleted are absent)\n");
}

}  // namespace testing_support
