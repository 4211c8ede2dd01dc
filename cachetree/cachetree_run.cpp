/*
 * Parses the program's arguments into a CommandLine and then answers it with the help, the
 * version, a refusal or an export. One table of options drives the parser, which stops at the
 * first help, version or error it meets, so the order of the arguments matters. What needs the
 * whole line, such as the number of operands, waits for take_folders(), which completes a copy of
 * the run's options. Refusals are printed by refuse_command_line(), which keeps problem, usage and
 * exit status together. Options of a disk image are parsed here but refused by run_cachetree(),
 * which exports cache folders.
 */
#include "cachetree/cachetree_run.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "disk_image/disk_image.h"
#include "platform/exit_status.h"
#include "text/printable_name.h"
#include "tree_export/export_console.h"
#include "web/text_encoding.h"

namespace cachetree {
namespace {

// The texts of the command line; the run's messages are the run's.
constexpr char kUsage[] =
    "usage: cachetree [-q] CACHE_DIR OUT_DIR\n"
    "       cachetree [-q] --warc FILE CACHE_DIR [OUT_DIR]\n"
    "       cachetree [-q] --wacz FILE CACHE_DIR [OUT_DIR]\n";
// Appended to kUsage by cachetree_usage(). The seven spaces at the start line the text up behind
// "usage: " there, so the two have to change together.
constexpr char kImageUsage[] =
    "       cachetree [-q] [--warc FILE] [--deleted] [--timezone ZONE] [--cache PATH]\n"
    "                 IMAGE OUT_DIR\n"
    "       cachetree [--deleted] [--timezone ZONE] --list IMAGE\n";
constexpr char kNoImageUsage[] =
    "       (this build reads no disk images: IMAGE, --list, --cache, --timezone\n"
    "       and --deleted are absent)\n";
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
constexpr char kImageHelp[] =
    "\n"
    "IMAGE, a disk image file (a whole disk with its partition table, one\n"
    "partition or a floppy), is only read, never changed: every folder of it that\n"
    "holds an index.lst is exported; several, each into a folder of OUT_DIR named\n"
    "after its partition and path, under one start page OUT_DIR/@index.html.\n"
    "\n"
    "  --list           print the caches of IMAGE: partition, path, records, dates\n"
    "  --cache PATH     export only the cache of this path (PARTITION:PATH where\n"
    "                   several partitions hold it)\n"
    "  --timezone ZONE  the zone of the local times FAT keeps, +HH:MM, -HH:MM or\n"
    "                   a zone name (Europe/Berlin); by default taken as UTC\n"
    "  --deleted        also read deleted files: a cache file gone from its folder\n"
    "                   is taken from its deleted entry where that reads whole,\n"
    "                   and a deleted index.lst is read where no live one is\n";
constexpr char kExitStatusText[] =
    "\n"
    "Exit status: 0 when everything was written, 1 when a file could not be read\n"
    "or written, 2 for a command line that cannot be run.\n";

// Follows the option and the printable form of its value, which is why it starts with a colon.
constexpr char kNoFallback[] = ": names no encoding a page can be read in";
constexpr char kNeedsImage[] = "--list, --cache, --timezone and --deleted read a disk image";


// Ties a row of kOptions to its case in parse_command_line(). A new option needs an enumerator, a
// row and a case; with no case it would be accepted and do nothing.
enum class Option {
  kHelp,
  kVersion,
  kQuiet,
  kWarc,
  kWacz,
  kDefaultCharset,
  kList,
  kDeleted,
  kCache,
  kTimezone
};

/// One option: its names, and what its value is called when it is missing
/// (null for an option without one). A value follows as the next argument
/// or after '=' ("--warc=FILE").
struct OptionName {
  const char* name;
  const char* short_name;
  const char* value;
  Option option;
};

// Searched from the top, and the first match wins. The third column decides how an option is
// parsed: null means that "--quiet=x" is an unknown option, while a word lets a value follow and
// completes the message "option --warc needs a FILE".
constexpr OptionName kOptions[] = {
    {"--help", "-h", nullptr, Option::kHelp},
    {"--version", nullptr, nullptr, Option::kVersion},
    {"--quiet", "-q", nullptr, Option::kQuiet},
    {"--warc", nullptr, "FILE", Option::kWarc},
    {"--wacz", nullptr, "FILE", Option::kWacz},
    {"--default-charset", nullptr, "NAME", Option::kDefaultCharset},
    {"--list", nullptr, nullptr, Option::kList},
    {"--deleted", nullptr, nullptr, Option::kDeleted},
    {"--cache", nullptr, "value", Option::kCache},
    {"--timezone", nullptr, "value", Option::kTimezone},
};

/// The encoding a label names, when a page can be read in it without a
/// declaration; null for a label that names none, and for the encodings
/// that a browser never falls back to: UTF-16, whose pages carry their
/// byte order mark, and "replacement", which reads nothing.
const web::TextEncoding* fallback_encoding(std::string_view label) {
  const web::TextEncoding* encoding = web::TextEncoding::for_label(label);
  if (encoding == nullptr) return nullptr;
  const std::string_view name = encoding->name();
  // An encoding that exists but cannot be a fallback gives the same null as an unknown label, so
  // the caller has one case to refuse and one message for both.
  if (name == "replacement" || name == "utf-16be" || name == "utf-16le") return nullptr;
  return encoding;
}

// Works on its own copy and returns it, so options parsed before the error are still in the
// result. run_cachetree() looks at the command first and uses nothing but the problem of such a
// line.
CommandLine refused(CommandLine line, const std::string& problem) {
  line.command = Command::kUsageError;
  line.problem = problem;
  return line;
}

std::string cachetree_usage(DiskImages images) {
  return std::string(kUsage) + (images == DiskImages::kRead ? kImageUsage : kNoImageUsage);
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An empty argument is kept as an operand so that take_folders() can refuse it by the name of
    // its place. A lone "-" is an operand too, and after "--" so is whatever follows, even
    // "--list".
    if (options_ended || argument.empty() || argument[0] != '-' || argument == "-") {
      line.operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    const OptionName* option = nullptr;
    std::string value;
    // A row matches by its whole name, with the value in the next argument, or by its long name
    // followed by '='. For "--cache=/A" the size is 7, argument[7] is '=' and the value is "/A";
    // "--cachex=1" has an 'x' there and ends up as unknown.
    for (const OptionName& candidate : kOptions) {
      const std::size_t size = std::strlen(candidate.name);
      if (argument == candidate.name ||
          (candidate.short_name != nullptr && argument == candidate.short_name)) {
        option = &candidate;
        if (candidate.value != nullptr) {
          if (i + 1 >= arguments.size()) {
            return refused(line, "option " + argument + " needs a " + candidate.value);
          }
          // The next argument is the value whatever it looks like: "--cache -h" gives the path
          // "-h" and no help. The increment also keeps the loop from parsing it a second time.
          value = arguments[++i];
        }
        break;
      }
      if (candidate.value != nullptr && argument.compare(0, size, candidate.name) == 0 &&
          argument.size() > size && argument[size] == '=') {
        option = &candidate;
        value = argument.substr(size + 1);
        break;
      }
    }
    if (option == nullptr) {
      return refused(line, "unknown option " + text::printable_name(argument));
    }
    switch (option->option) {
      // Help and version end the parsing at once. "--help --bogus" shows the help, since the rest
      // is not looked at, while "--bogus --help" has been refused before the help is reached.
      case Option::kHelp:
        line.command = Command::kHelp;
        return line;
      case Option::kVersion:
        line.command = Command::kVersion;
        return line;
      case Option::kQuiet:
        line.options.quiet = true;
        break;
      case Option::kWarc:
        line.options.warc_file = value;
        // The flag tells "--warc=", an empty FILE to be refused later, from a line without the
        // option. When an option is repeated, the last value replaces the earlier one.
        line.warc_given = true;
        break;
      case Option::kWacz:
        line.options.wacz_file = value;
        line.wacz_given = true;
        break;
      case Option::kDefaultCharset:
        line.options.default_charset = fallback_encoding(value);
        if (line.options.default_charset == nullptr) {
          return refused(line, "--default-charset " + text::printable_name(value) + kNoFallback);
        }
        break;
      case Option::kList:
        line.image.list = true;
        break;
      case Option::kDeleted:
        line.image.deleted = true;
        break;
      case Option::kCache:
        // The optional is set even by an empty value, so "--cache=" still makes given() true and
        // the line is treated as one about an image.
        line.image.cache = value;
        break;
      case Option::kTimezone:
        line.image.zone = value;
        break;
    }
  }
  return line;
}

bool take_folders(const CommandLine& line, const std::vector<std::string>& operands,
                  tree_export::ExportOptions* options, std::string* problem) {
  // With an archive asked for, the tree is optional and one operand will do; otherwise both
  // folders are needed. This count must come first, because operands[0] is read below.
  if (operands.size() < (line.warc_given || line.wacz_given ? 1u : 2u) || operands.size() > 2) {
    *problem = operands.size() > 2 ? "too many arguments" : "missing arguments";
    return false;
  }
  // An empty path names no file: taken as the current folder or as no
  // operand at all, it would read or write where nobody asked.
  const char* empty = line.warc_given && options->warc_file.empty()   ? "--warc FILE"
                      : line.wacz_given && options->wacz_file.empty() ? "--wacz FILE"
                      : operands[0].empty()                           ? "CACHE_DIR"
                      : operands.size() == 2 && operands[1].empty()   ? "OUT_DIR"
                                                                      : nullptr;
  if (empty != nullptr) {
    *problem = std::string("empty path for ") + empty;
    return false;
  }
  // Nothing is written to `options` before this point, so a refusal leaves it as it was. With one
  // operand out_dir is not touched, which leaves a run that writes an archive alone.
  options->cache_dir = operands[0];
  if (operands.size() == 2) options->out_dir = operands[1];
  return true;
}

int refuse_command_line(const std::string& problem, DiskImages images, platform::System& system) {
  system.console().write_error(std::string(tree_export::kProgramName) + ": " + problem + "\n" +
                               cachetree_usage(images));
  return platform::kExitUsage;
}

int run_cachetree(const CommandLine& line, DiskImages images, platform::System& system) {
  switch (line.command) {
    case Command::kHelp: {
      tree_export::Console console(system, true);
      system.console().write_output(cachetree_usage(images) + kHelpText +
                                    (images == DiskImages::kRead ? kImageHelp : "") +
                                    kExitStatusText);
      // The status comes from finish_output() and is not simply 0, so a help text that could not
      // be written to standard output ends the program with status 1.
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
      return refuse_command_line(line.problem, images, system);
    case Command::kRun:
      break;
  }
  // Comes before the operands are counted, so that a line meant for an image is answered with the
  // reason that concerns images and not with a missing folder. The text depends on whether this
  // build reads images.
  if (line.image.given()) {
    return refuse_command_line(images == DiskImages::kNotRead ? disk_image::kNoImages : kNeedsImage,
                               images, system);
  }
  // A copy, since take_folders() writes the folders into it and `line` is const.
  tree_export::ExportOptions options = line.options;
  std::string problem;
  if (!take_folders(line, line.operands, &options, &problem)) {
    return refuse_command_line(problem, images, system);
  }
  return tree_export::export_cache(options, system);
}

}  // namespace cachetree
