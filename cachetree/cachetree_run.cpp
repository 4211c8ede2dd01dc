#include "cachetree/cachetree_run.h"

#include <cstddef>
#include <string_view>

#include "platform/exit_status.h"
#include "text/printable_name.h"
#include "tree_export/export_console.h"
#include "tree_export/export_run.h"
#include "web/text_encoding.h"

namespace cachetree {
namespace {

// The texts of the command line; the run's messages are the run's.
constexpr char kUsage[] =
    "usage: cachetree [-q] CACHE_DIR OUT_DIR\n"
    "       cachetree [-q] --warc FILE CACHE_DIR [OUT_DIR]\n"
    "       cachetree [-q] --wacz FILE CACHE_DIR [OUT_DIR]\n";
constexpr char kHelpText[] =
    "\n"
    "Writes the cache directory of an old web browser (its index.lst and cache\n"
    "files) as a folder tree that mirrors the sites, OUT_DIR/HOST/PATH, with the\n"
    "links of every page made to lead to the documents of the tree, a start page\n"
    "OUT_DIR/@index.html and a manifest OUT_DIR/@manifest.tsv. OUT_DIR must not\n"
    "exist or be empty, or be an unfinished export of the same cache, which the\n"
    "run then finishes. CACHE_DIR is only read.\n"
    "\n"
    "  --warc FILE  also (or, without OUT_DIR, only) write the cache as a web\n"
    "               archive, FILE, conventionally NAME.warc.gz; FILE must not exist\n"
    "  --wacz FILE  also (or, without OUT_DIR, only) write the cache as a web\n"
    "               archive package, FILE, conventionally NAME.wacz: the same web\n"
    "               archive with its index, its list of pages (with their titles\n"
    "               and text) and digests, which replay tools such as ReplayWeb.page\n"
    "               open; FILE must not exist; --warc and --wacz may both be given\n"
    "  --default-charset NAME\n"
    "               read a page that declares no charset in NAME (windows-1252\n"
    "               unless given), and name it in its archive record\n"
    "  -q, --quiet  show no progress\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n";
constexpr char kExitStatusText[] =
    "\n"
    "Exit status: 0 when everything was written, 1 when a file could not be read\n"
    "or written, 2 for a command line that cannot be run.\n";

constexpr char kNoFallback[] = ": names no encoding a page can be read in";

enum class Command { kRun, kHelp, kVersion, kUsageError };

/// The encoding a label names, when a page can be read in it without a
/// declaration; null for a label that names none, and for the encodings
/// that a browser never falls back to: UTF-16, whose pages carry their
/// byte order mark, and "replacement", which reads nothing.
const tree_export::TextEncoding* fallback_encoding(std::string_view label) {
  const tree_export::TextEncoding* encoding = tree_export::TextEncoding::for_label(label);
  if (encoding == nullptr) return nullptr;
  const std::string_view name = encoding->name();
  if (name == "replacement" || name == "utf-16be" || name == "utf-16le") return nullptr;
  return encoding;
}

Command parse_command_line(const std::vector<std::string>& arguments,
                           tree_export::ExportOptions* options, std::string* problem) {
  std::vector<std::string> operands;
  bool options_ended = false;
  bool warc_given = false;
  bool wacz_given = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_ended || argument.empty() || argument[0] != '-' || argument == "-") {
      operands.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "-h" || argument == "--help") {
      return Command::kHelp;
    } else if (argument == "--version") {
      return Command::kVersion;
    } else if (argument == "-q" || argument == "--quiet") {
      options->quiet = true;
    } else if (argument == "--warc" && i + 1 < arguments.size()) {
      options->warc_file = arguments[++i];
      warc_given = true;
    } else if (argument.rfind("--warc=", 0) == 0) {
      options->warc_file = argument.substr(7);
      warc_given = true;
    } else if (argument == "--wacz" && i + 1 < arguments.size()) {
      options->wacz_file = arguments[++i];
      wacz_given = true;
    } else if (argument.rfind("--wacz=", 0) == 0) {
      options->wacz_file = argument.substr(7);
      wacz_given = true;
    } else if ((argument == "--default-charset" && i + 1 < arguments.size()) ||
               argument.rfind("--default-charset=", 0) == 0) {
      const std::string label = argument.size() > 17 ? argument.substr(18) : arguments[++i];
      options->default_charset = fallback_encoding(label);
      if (options->default_charset == nullptr) {
        *problem = "--default-charset " + platform::printable_name(label) + kNoFallback;
        return Command::kUsageError;
      }
    } else {
      *problem = argument == "--warc" || argument == "--wacz" ? "option " + argument + " needs a FILE"
                 : argument == "--default-charset"
                     ? "option --default-charset needs a NAME"
                     : "unknown option " + platform::printable_name(argument);
      return Command::kUsageError;
    }
  }
  if (operands.size() < (warc_given || wacz_given ? 1u : 2u) || operands.size() > 2) {
    *problem = operands.size() > 2 ? "too many arguments" : "missing arguments";
    return Command::kUsageError;
  }
  // An empty path names no file: taken as the current folder or as no
  // operand at all, it would read or write where nobody asked.
  const char* empty = warc_given && options->warc_file.empty()      ? "--warc FILE"
                      : wacz_given && options->wacz_file.empty()    ? "--wacz FILE"
                      : operands[0].empty()                         ? "CACHE_DIR"
                      : operands.size() == 2 && operands[1].empty() ? "OUT_DIR"
                                                                    : nullptr;
  if (empty != nullptr) {
    *problem = std::string("empty path for ") + empty;
    return Command::kUsageError;
  }
  options->cache_dir = operands[0];
  if (operands.size() == 2) options->out_dir = operands[1];
  return Command::kRun;
}

}  // namespace

std::string cachetree_usage(const RunAdditions& additions) {
  return std::string(kUsage) + additions.usage;
}

int run_cachetree(const std::vector<std::string>& arguments, platform::System& system) {
  return run_cachetree(arguments, system, RunAdditions());
}

int run_cachetree(const std::vector<std::string>& arguments, platform::System& system,
                  const RunAdditions& additions) {
  tree_export::ExportOptions options;
  options.source_notes = additions.notes;
  std::string problem;
  switch (parse_command_line(arguments, &options, &problem)) {
    case Command::kHelp: {
      tree_export::Console console(system, true);
      system.console().write_output(cachetree_usage(additions) + kHelpText + additions.help +
                                    kExitStatusText);
      return tree_export::finish_output(system, console);
    }
    case Command::kVersion: {
      tree_export::Console console(system, true);
      // The project's version, which CMake gives from its project(VERSION).
      system.console().write_output(std::string(tree_export::kProgramName) + " " +
                                    PROJECT_VERSION_TEXT + "\n");
      return tree_export::finish_output(system, console);
    }
    case Command::kUsageError:
      system.console().write_error(std::string(tree_export::kProgramName) + ": " + problem + "\n" +
                                   cachetree_usage(additions));
      return platform::kExitUsage;
    case Command::kRun:
      break;
  }
  return tree_export::export_cache(options, system);
}

}  // namespace cachetree
