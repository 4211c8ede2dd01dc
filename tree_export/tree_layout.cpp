// The layout of the exported tree (see tree_layout.h for its rules): a trie
// of the folders that the addresses name, then the documents placed in
// record order, each name claimed in its folder through one set of 64-bit
// hashes of the folders and case-folded names taken so far. Equal names
// always hash alike, so no two names of a folder are ever equal; keeping
// hashes instead of names costs 8 bytes a slot, and a false match only a
// needless mark.
#include "tree_export/tree_layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "text/ascii.h"
#include "tree_export/address_table.h"
#include "tree_export/portable_name.h"

namespace tree_export {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kFolderNameBytes = 48;
constexpr std::size_t kMinFileNameBytes = 24;
constexpr std::string_view kFallbackFolderName = "~deep";
constexpr std::uint32_t kNone = NumberTable::kNone;

/// A 32-bit hash of a key that lives in one folder.
std::uint32_t hash_in_folder(std::uint32_t folder, std::string_view key) {
  std::uint64_t hash = fnv1a64(key) + folder * 0x9E3779B97F4A7C15u;
  hash ^= hash >> 29;
  hash *= 0xBF58476D1CE4E5B9u;
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

/// Adds '.' and the preferred extension when the name has no extension that
/// fits the type; answers whether it did.
bool add_extension(const TypeExtensions& type, std::string* name) {
  const std::size_t dot = name->rfind('.');
  if (dot != std::string::npos) {
    const std::string_view extension = std::string_view(*name).substr(dot + 1);
    if (text::same_ignoring_ascii_case(extension, type.preferred)) return false;
    for (const std::string& accepted : type.accepted) {
      if (text::same_ignoring_ascii_case(extension, accepted)) return false;
    }
  }
  if (type.preferred.empty()) return false;
  name->append(".").append(type.preferred);
  return true;
}

/// A 64-bit hash of a name's case key in a folder.
std::uint64_t claim_hash(std::uint32_t folder, std::string_view key) {
  std::uint64_t hash = fnv1a64(key) ^ (folder * 0x9E3779B97F4A7C15u);
  hash ^= hash >> 31;
  hash *= 0xBF58476D1CE4E5B9u;
  return hash ^ (hash >> 29);
}

/// The 64-bit hashes of the names taken, in the number table: the low half
/// chooses the slot, the high half is the number, which is never kNone, so
/// that the high halves 0xFFFFFFFE and 0xFFFFFFFF count as one, a false
/// match as rare as any other.
class Claims {
 public:
  void reserve(std::size_t count) { table_.reserve(count); }

  /// Adds `hash`; false when it was there already.
  bool insert(std::uint64_t hash) {
    const auto low = static_cast<std::uint32_t>(hash);
    const std::uint32_t high = std::min(static_cast<std::uint32_t>(hash >> 32), kNone - 1);
    if (table_.find(low, [high](std::uint32_t number) { return number == high; }) != kNone) {
      return false;
    }
    table_.insert(low, high);
    return true;
  }

 private:
  NumberTable table_;
};

}  // namespace

/// The work of one place_all(): the folder trie and the names taken, freed
/// when it ends.
struct TreeLayout::Placement {
  /// A folder of the tree. Folder 0 is the output folder, 1 to the number of
  /// sites the site folders, in the order of site_keys_.
  struct Folder {
    std::uint32_t parent = kNone;
    std::uint32_t segment = 0;       ///< where its path segment starts in text_
    std::uint32_t segment_size = 0;  ///< bytes of its path segment
    std::uint32_t name = 0;          ///< where its name starts in names
    std::uint32_t path_size = 0;     ///< bytes of its path below the output folder, with a '/'
    std::uint8_t name_size = 0;
    bool named = false;
  };

  explicit Placement(const TreeLayout& layout);
  void place(std::size_t n, std::string* local_path);

  std::string_view text(std::uint32_t start, std::uint32_t size) const {
    return std::string_view(layout_.text_).substr(start, size);
  }
  std::string_view segment(const Folder& folder) const {
    return text(folder.segment, folder.segment_size);
  }
  bool is_site(std::uint32_t folder) const { return folders_[folder].parent == 0; }
  std::uint32_t find_child(std::uint32_t parent, std::string_view segment_text) const;
  std::uint32_t child(std::uint32_t parent, std::uint32_t segment_start, std::uint32_t size);
  void name_folders_down_to(std::uint32_t folder);
  void name_folder(std::uint32_t folder);
  std::string folder_address(std::uint32_t folder) const;
  std::size_t file_budget(std::uint32_t folder) const;
  bool claim(std::uint32_t folder, std::string_view name);
  std::string claim_marked(std::uint32_t folder, std::string_view base, std::string_view extension,
                           std::string_view address, std::size_t budget);
  void write_path(std::uint32_t folder, std::string_view name, std::string* path) const;

  const TreeLayout& layout_;
  std::vector<Folder> folders_;
  std::vector<std::uint32_t> fallback_folders_;  ///< per site; kNone until it is named
  NumberTable children_;  ///< folders by hash_in_folder() of their parent and segment
  std::vector<std::uint32_t> document_folders_;
  std::string names_;
  Claims claims_;  ///< the names taken, as claim_hash of their folder and case key
  std::vector<std::uint32_t> chain_;
  std::string key_;
};

TreeLayout::Placement::Placement(const TreeLayout& layout) : layout_(layout) {
  Folder output;
  output.named = true;
  folders_.push_back(output);
  for (std::uint32_t site = 0; site < layout.site_keys_.size(); ++site) {
    Folder folder;
    folder.parent = 0;
    folder.segment = site;
    folders_.push_back(folder);
  }
  fallback_folders_.assign(layout.site_keys_.size(), kNone);
  document_folders_.reserve(layout.documents_.size());
  for (const Document& document : layout.documents_) {
    std::uint32_t folder = 1 + document.site;
    const std::string_view path = text(document.text, document.path_size);
    std::size_t start = 1;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string_view::npos;
         start = slash + 1) {
      folder = child(folder, static_cast<std::uint32_t>(document.text + start),
                     static_cast<std::uint32_t>(slash - start));
    }
    document_folders_.push_back(folder);
  }
  // The fallback folders come next, one a site.
  folders_.reserve(folders_.size() + layout.site_keys_.size());
  // Each folder, each site's fallback folder and each document claims one name.
  claims_.reserve(folders_.size() + layout.site_keys_.size() + layout.documents_.size());
}

std::uint32_t TreeLayout::Placement::find_child(std::uint32_t parent,
                                                std::string_view segment_text) const {
  return children_.find(hash_in_folder(parent, segment_text), [&](std::uint32_t candidate) {
    return folders_[candidate].parent == parent && segment(folders_[candidate]) == segment_text;
  });
}

std::uint32_t TreeLayout::Placement::child(std::uint32_t parent, std::uint32_t segment_start,
                                           std::uint32_t size) {
  const std::string_view segment_text = text(segment_start, size);
  std::uint32_t found = find_child(parent, segment_text);
  if (found != kNone) return found;
  Folder folder;
  folder.parent = parent;
  folder.segment = segment_start;
  folder.segment_size = size;
  found = static_cast<std::uint32_t>(folders_.size());
  folders_.push_back(folder);
  children_.insert(hash_in_folder(parent, segment_text), found);
  return found;
}

void TreeLayout::Placement::name_folders_down_to(std::uint32_t folder) {
  chain_.clear();
  for (; !folders_[folder].named; folder = folders_[folder].parent) chain_.push_back(folder);
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) name_folder(*it);
}

void TreeLayout::Placement::name_folder(std::uint32_t folder) {
  const bool site = is_site(folder);
  const std::string_view source =
      site ? std::string_view(layout_.site_keys_[folders_[folder].segment])
           : segment(folders_[folder]);
  std::string name;
  append_readable_name(source, &name);
  make_portable(&name);
  if (site && name[0] == '@') name.replace(0, 1, "%40");
  std::string chosen = name.size() <= kFolderNameBytes
                           ? name
                           : fit_name(name, hash_mark(name), {}, kFolderNameBytes);
  const std::uint32_t parent = folders_[folder].parent;
  if (!claim(parent, chosen)) {
    chosen = claim_marked(parent, name, {}, site ? std::string(source) : folder_address(folder),
                          kFolderNameBytes);
  }

  Folder& named = folders_[folder];
  named.name = static_cast<std::uint32_t>(names_.size());
  named.name_size = static_cast<std::uint8_t>(chosen.size());
  named.path_size = folders_[parent].path_size + named.name_size + 1;
  named.named = true;
  names_ += chosen;

  if (site) {
    Folder fallback;
    fallback.parent = folder;
    fallback.name = static_cast<std::uint32_t>(names_.size());
    fallback.name_size = static_cast<std::uint8_t>(kFallbackFolderName.size());
    fallback.path_size = folders_[folder].path_size + fallback.name_size + 1;
    fallback.named = true;
    names_ += kFallbackFolderName;
    claim(folder, kFallbackFolderName);
    fallback_folders_[folders_[folder].segment] = static_cast<std::uint32_t>(folders_.size());
    folders_.push_back(fallback);
  }
}

std::string TreeLayout::Placement::folder_address(std::uint32_t folder) const {
  std::vector<std::string_view> segments;
  for (; !is_site(folder); folder = folders_[folder].parent) {
    segments.push_back(segment(folders_[folder]));
  }
  std::string address = "/";
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) address.append(*it).append("/");
  return address;
}

std::size_t TreeLayout::Placement::file_budget(std::uint32_t folder) const {
  const std::size_t used = folders_[folder].path_size;
  return used >= kMaxLocalPathBytes ? 0 : std::min(kMaxNameBytes, kMaxLocalPathBytes - used);
}

bool TreeLayout::Placement::claim(std::uint32_t folder, std::string_view name) {
  key_.clear();
  append_case_key(name, &key_);
  return claims_.insert(claim_hash(folder, key_));
}

std::string TreeLayout::Placement::claim_marked(std::uint32_t folder, std::string_view base,
                                                std::string_view extension,
                                                std::string_view address, std::size_t budget) {
  const std::string mark = hash_mark(address);
  std::string chosen = fit_name(base, mark, extension, budget);
  for (unsigned counter = 2; !claim(folder, chosen); ++counter) {
    chosen = fit_name(base, mark + "~" + std::to_string(counter), extension, budget);
  }
  return chosen;
}

void TreeLayout::Placement::place(std::size_t n, std::string* local_path) {
  const Document& document = layout_.documents_[n];
  const TypeExtensions& type = layout_.types_[document.type];
  const std::string_view address = text(document.text, document.path_size + document.query_size);
  const std::string_view path = address.substr(0, document.path_size);
  const std::string_view last = path.substr(path.rfind('/') + 1);
  std::uint32_t folder = document_folders_[n];

  std::string name;
  if (last.empty()) {
    name = "index";
  } else {
    append_readable_name(last, &name);
  }
  if (document.query_size != 0) {
    name += '@';
    append_readable_name(address.substr(document.path_size + 1), &name);
  }
  if (!add_extension(type, &name) && document.query_size == 0 && !last.empty()) {
    const std::uint32_t inner = find_child(folder, last);
    if (inner != kNone) {
      folder = inner;
      name = "index";
      add_extension(type, &name);
    }
  }
  make_portable(&name);

  name_folders_down_to(folder);
  std::size_t budget = file_budget(folder);
  std::string forced_mark;
  if (budget < kMinFileNameBytes) {
    folder = fallback_folders_[document.site];
    budget = file_budget(folder);
    forced_mark = hash_mark(address);
  }
  const std::size_t extension_at = extension_start(name);
  const std::string_view base = std::string_view(name).substr(0, extension_at);
  const std::string_view extension = std::string_view(name).substr(extension_at);
  std::string fitted;
  std::string_view first = name;
  if (!forced_mark.empty()) {
    first = fitted = fit_name(base, forced_mark, extension, budget);
  } else if (name.size() > budget) {
    first = fitted = fit_name(base, hash_mark(name), extension, budget);
  }
  if (claim(folder, first)) {
    write_path(folder, first, local_path);
  } else {
    write_path(folder, claim_marked(folder, base, extension, address, budget), local_path);
  }
}

void TreeLayout::Placement::write_path(std::uint32_t folder, std::string_view name,
                                       std::string* path) const {
  std::size_t at = folders_[folder].path_size;
  path->assign(at + name.size(), '/');
  std::copy(name.begin(), name.end(), path->begin() + static_cast<std::ptrdiff_t>(at));
  for (; folder != 0; folder = folders_[folder].parent) {
    const Folder& f = folders_[folder];
    at -= f.name_size + 1u;
    names_.copy(&(*path)[at], f.name_size, f.name);
  }
}

std::size_t TreeLayout::add(const DocumentAddress& address, const TypeExtensions& type) {
  if (placed_) return count_++;
  Document document{};
  key_.assign(address.host);
  if (address.port) key_.append("^").append(std::to_string(*address.port));
  const auto site = site_numbers_.find(key_);
  if (site != site_numbers_.end()) {
    document.site = site->second;
  } else {
    document.site = static_cast<std::uint32_t>(site_keys_.size());
    site_numbers_.emplace(key_, document.site);
    site_keys_.push_back(key_);
  }

  key_.clear();
  for (char c : type.preferred) key_ += text::ascii_lower(c);
  for (const std::string& accepted : type.accepted) {
    key_ += '\n';
    for (char c : accepted) key_ += text::ascii_lower(c);
  }
  const auto known = type_numbers_.find(key_);
  if (known != type_numbers_.end()) {
    document.type = known->second;
  } else {
    document.type = static_cast<std::uint32_t>(types_.size());
    type_numbers_.emplace(key_, document.type);
    TypeExtensions lower{text::ascii_lowered(type.preferred), {}};
    for (const std::string& accepted : type.accepted)
      lower.accepted.push_back(text::ascii_lowered(accepted));
    types_.push_back(std::move(lower));
  }

  document.text = static_cast<std::uint32_t>(text_.size());
  if (address.path.empty() || address.path[0] != '/') text_ += '/';
  text_ += address.path;
  document.path_size = static_cast<std::uint32_t>(text_.size() - document.text);
  if (address.query) {
    text_.append("?").append(*address.query);
    document.query_size = static_cast<std::uint32_t>(1 + address.query->size());
  }
  documents_.push_back(document);
  return count_++;
}

void TreeLayout::place_all(
    const std::function<void(std::size_t n, std::string_view local_path)>& placed) {
  if (placed_) return;
  placed_ = true;
  text_.shrink_to_fit();
  documents_.shrink_to_fit();
  {
    Placement placement(*this);
    std::string path;
    for (std::size_t n = 0; n < documents_.size(); ++n) {
      placement.place(n, &path);
      placed(n, path);
    }
  }
  // Only the local paths are asked for from now on.
  std::string().swap(text_);
  std::vector<Document>().swap(documents_);
  std::vector<std::string>().swap(site_keys_);
  std::unordered_map<std::string, std::uint32_t>().swap(site_numbers_);
  std::vector<TypeExtensions>().swap(types_);
  std::unordered_map<std::string, std::uint32_t>().swap(type_numbers_);
  std::string().swap(key_);
}

namespace {

/// The bytes of a name written as `%XX` in a link: what a URL path may not
/// hold raw, and '%', which would start an escape.
constexpr std::array<bool, 256> make_escaped_in_reference() {
  std::array<bool, 256> escaped{};
  for (int byte = 0; byte < 256; ++byte) escaped[byte] = byte <= 0x20 || byte >= 0x7F;
  for (char c : std::string_view("\"#%<>?\\`{}")) escaped[static_cast<unsigned char>(c)] = true;
  return escaped;
}

constexpr std::array<bool, 256> kEscapedInReference = make_escaped_in_reference();

}  // namespace

RelativeReferences::RelativeReferences(std::string_view from) : from_(from) {
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (from[i] == '/') slashes_.push_back(i);
  }
}

void RelativeReferences::append(std::string_view to, std::string* out) const {
  // The folders both paths start with end at the last '/' before the first
  // byte they differ in.
  const std::string_view from = from_;
  std::size_t same = 0;
  const std::size_t shorter = std::min(from.size(), to.size());
  for (; same + 8 <= shorter; same += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from.data() + same, 8);
    std::memcpy(&b, to.data() + same, 8);
    if (a != b) break;
  }
  while (same < shorter && from[same] == to[same]) ++same;
  std::size_t folders = slashes_.size();
  while (folders > 0 && slashes_[folders - 1] >= same) --folders;
  const std::size_t common = folders == 0 ? 0 : slashes_[folders - 1] + 1;
  const std::size_t ups = slashes_.size() - folders;
  static constexpr std::string_view kUps = "../../../../../../../../";
  std::size_t left = ups;
  for (; left > kUps.size() / 3; left -= kUps.size() / 3) out->append(kUps);
  out->append(kUps.substr(0, 3 * left));
  const std::string_view rest = to.substr(common);
  // A first name that a browser could read as a scheme or a drive gets "./".
  if (ups == 0) {
    for (char c : rest) {
      if (c == '/') break;
      if (c == ':' || c == '|') {
        out->append("./");
        break;
      }
    }
  }
  bool escapes = false;
  for (char c : rest) escapes |= kEscapedInReference[static_cast<unsigned char>(c)];
  if (!escapes) {
    out->append(rest);
  } else {
    std::size_t copied = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const auto byte = static_cast<unsigned char>(rest[i]);
      if (!kEscapedInReference[byte]) continue;
      out->append(rest.substr(copied, i - copied));
      out->push_back('%');
      out->push_back("0123456789ABCDEF"[byte >> 4]);
      out->push_back("0123456789ABCDEF"[byte & 0xF]);
      copied = i + 1;
    }
    out->append(rest.substr(copied));
  }
  if (ups == 0 && rest.empty()) out->append("./");
}

void append_relative_reference(std::string_view from, std::string_view to, std::string* out) {
  RelativeReferences(from).append(to, out);
}

}  // namespace tree_export
