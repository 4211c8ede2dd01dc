// The URL parser: a state machine over the cleaned-up bytes of a link, the
// host parser (domains, IPv4 in all its forms, IPv6, opaque hosts) and the
// serializer. Each state is named after the part of the URL it reads.
#include "web/url.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "text/ascii.h"
#include "web/punycode.h"

namespace web {
namespace {

constexpr int kEndOfInput = -1;

/// The percent-encode sets, one bit each in kEncodeTable. Each set holds
/// the C0 controls and every byte above 0x7E. The path set leaves '^' and '|'
/// as they are, as Node's URL class (the reference of the tests) does.
enum EncodeSet : std::uint8_t {
  kC0ControlSet = 1,
  kFragmentSet = 2,
  kQuerySet = 4,
  kSpecialQuerySet = 8,
  kPathSet = 16,
  kUserinfoSet = 32,
};

constexpr bool holds(const char* bytes, int c) {
  for (; *bytes != 0; ++bytes) {
    if (*bytes == c) return true;
  }
  return false;
}

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    bool c0 = c < 0x20 || c > 0x7E;
    bool fragment = c0 || holds(" \"<>`", c);
    bool query = c0 || holds(" \"#<>", c);
    bool special_query = query || c == '\'';
    bool path = query || holds("?`{}", c);
    bool userinfo = path || holds("/:;=@[\\]^|", c);
    table[c] =
        static_cast<std::uint8_t>((c0 ? kC0ControlSet : 0) | (fragment ? kFragmentSet : 0) |
                                  (query ? kQuerySet : 0) | (special_query ? kSpecialQuerySet : 0) |
                                  (path ? kPathSet : 0) | (userinfo ? kUserinfoSet : 0));
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if ((kEncodeTable[c] & set) == 0) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

constexpr bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

/// A host may not hold these; an opaque host (of a non-special URL) may
/// hold everything else.
bool is_forbidden_host_byte(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' ||
         c == ':' || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' ||
         c == ']' || c == '^' || c == '|';
}

/// A domain may not hold these either: the other controls, '%' and DEL.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

/// "c:" or "c|": a segment a Windows path starts with.
bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

/// Whether `rest` begins with a drive letter that is all of its segment:
/// "c:", "c:/x", "c|?q", but not "c:x".
bool starts_with_windows_drive_letter(std::string_view rest) {
  if (rest.size() < 2 || !is_windows_drive_letter(rest.substr(0, 2))) return false;
  return rest.size() == 2 || holds("/\\?#", rest[2]);
}

/// Whether a serialized path is exactly one drive-letter segment ("/c:"),
/// which ".." never removes from a file URL.
bool is_single_drive_letter_path(std::string_view path) {
  return path.size() == 3 && path[0] == '/' && is_alpha(path[1]) && path[2] == ':';
}

/// The drive-letter segment a serialized path starts with ("/c:"), or empty.
std::string_view leading_drive_letter(std::string_view path) {
  if (path.size() < 3 || path[0] != '/' || !is_alpha(path[1]) || path[2] != ':') return {};
  if (path.size() > 3 && path[3] != '/') return {};
  return path.substr(0, 3);
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || text::same_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
  return segment == ".." || text::same_ignoring_ascii_case(segment, ".%2e") ||
         text::same_ignoring_ascii_case(segment, "%2e.") ||
         text::same_ignoring_ascii_case(segment, "%2e%2e");
}

// ---- Hosts ----

/// One part of a dotted IPv4 address: decimal, octal after a leading "0",
/// hexadecimal after "0x"; nullopt when it is none of them. Values beyond
/// 32 bits are held at 2^32 + 1, which every later check refuses.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t kTooLarge = (std::uint64_t{1} << 32) + 1;
  std::uint64_t value = 0;
  for (char c : text) {
    bool valid = radix == 16 ? is_hex_digit(c) : (is_digit(c) && c - '0' < radix);
    if (!valid) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(hex_value(c));
    if (value > kTooLarge) value = kTooLarge;
  }
  return value;
}

/// Whether a domain's last label is a number, which makes the whole domain
/// an IPv4 address (or a failure): "1.2.3.4", "example.0x10", "a.1.".
bool ends_in_a_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') {
    if (domain.size() == 1) return false;
    domain.remove_suffix(1);
  }
  std::size_t dot = domain.rfind('.');
  std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

/// Parses a domain that ends in a number as an IPv4 address of one to four
/// parts, the last part filling the bytes the others leave.
std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  if (!text.empty() && text.back() == '.' && text.size() > 1) text.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  for (;;) {
    std::size_t dot = text.find('.');
    if (count == numbers.size()) return std::nullopt;
    std::optional<std::uint64_t> number = parse_ipv4_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

void append_decimal(std::string& out, std::uint32_t value) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) out.push_back(digits[--count]);
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    append_decimal(out, (address >> shift) & 255);
    if (shift != 0) out.push_back('.');
  }
}

using Ipv6Address = std::array<std::uint16_t, 8>;

/// One reading of the text between the brackets of an IPv6 host. `pointer_`
/// steps back over a piece's digits when a '.' shows them to start the
/// IPv4 address at the end.
class Ipv6Reader {
 public:
  explicit Ipv6Reader(std::string_view text) : text_(text) {}

  /// Eight pieces of up to four hex digits, one "::" for a run of zero
  /// pieces, and a dotted IPv4 address for the last two pieces.
  std::optional<Ipv6Address> read() {
    if (at(0) == ':') {
      if (at(1) != ':') return std::nullopt;
      pointer_ = 2;
      compress_ = ++piece_index_;
    }
    while (at(pointer_) != kEndOfInput) {
      if (piece_index_ == 8) return std::nullopt;
      if (at(pointer_) == ':') {
        if (compress_ != -1) return std::nullopt;
        ++pointer_;
        compress_ = ++piece_index_;
        continue;
      }
      const Piece piece = read_piece();
      if (piece == Piece::kInvalid) return std::nullopt;
      if (piece == Piece::kIpv4) break;
    }
    if (compress_ != -1) {
      move_compressed_pieces();
    } else if (piece_index_ != 8) {
      return std::nullopt;
    }
    return address_;
  }

 private:
  enum class Piece { kHex, kIpv4, kInvalid };

  int at(std::size_t i) const {
    return i < text_.size() ? static_cast<unsigned char>(text_[i]) : kEndOfInput;
  }

  /// Reads the hex piece at the pointer and the ':' after it, or, when a
  /// '.' follows its digits, the IPv4 address that must end the text.
  Piece read_piece() {
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_hex_digit(at(pointer_))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(pointer_)));
      ++pointer_;
      ++length;
    }
    if (at(pointer_) == '.') {
      if (length == 0) return Piece::kInvalid;
      pointer_ -= length;
      return read_ipv4_pieces() ? Piece::kIpv4 : Piece::kInvalid;
    }
    if (at(pointer_) == ':') {
      ++pointer_;
      if (at(pointer_) == kEndOfInput) return Piece::kInvalid;
    } else if (at(pointer_) != kEndOfInput) {
      return Piece::kInvalid;
    }
    address_[piece_index_++] = static_cast<std::uint16_t>(value);
    return Piece::kHex;
  }

  /// Reads four dotted decimal numbers, up to the text's end, into the
  /// next two pieces.
  bool read_ipv4_pieces() {
    if (piece_index_ > 6) return false;
    int numbers_seen = 0;
    while (at(pointer_) != kEndOfInput) {
      if (numbers_seen > 0) {
        if (at(pointer_) != '.' || numbers_seen >= 4) return false;
        ++pointer_;
      }
      const int number = read_ipv4_number();
      if (number < 0) return false;
      address_[piece_index_] = static_cast<std::uint16_t>(address_[piece_index_] * 0x100 + number);
      ++numbers_seen;
      if (numbers_seen == 2 || numbers_seen == 4) ++piece_index_;
    }
    return numbers_seen == 4;
  }

  /// The decimal number at the pointer, up to 255 and without a leading
  /// zero; -1 when there is none such.
  int read_ipv4_number() {
    if (!is_digit(at(pointer_))) return -1;
    int value = -1;
    while (is_digit(at(pointer_))) {
      const int digit = at(pointer_) - '0';
      if (value == -1) {
        value = digit;
      } else if (value == 0) {
        return -1;
      } else {
        value = value * 10 + digit;
      }
      if (value > 255) return -1;
      ++pointer_;
    }
    return value;
  }

  /// Moves the pieces read after "::" to the address's end, the zero
  /// pieces that "::" stands for before them.
  void move_compressed_pieces() {
    int swaps = piece_index_ - compress_;
    int index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(address_[index], address_[compress_ + swaps - 1]);
      --index;
      --swaps;
    }
  }

  std::string_view text_;
  std::size_t pointer_ = 0;
  Ipv6Address address_{};
  int piece_index_ = 0;
  int compress_ = -1;  ///< the piece that "::" stands before, or -1
};

/// Parses the text between the brackets of an IPv6 host.
std::optional<Ipv6Address> parse_ipv6(std::string_view text) { return Ipv6Reader(text).read(); }

/// Writes an IPv6 address in brackets, lower-case hex, the first longest
/// run of two or more zero pieces written as "::".
void serialize_ipv6(const Ipv6Address& address, std::string& out) {
  int compress = -1;
  int longest = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('[');
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      out += i == 0 ? "::" : ":";
      i += longest - 1;
      continue;
    }
    unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned digit = (piece >> shift) & 15;
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

/// Parses the host of a URL, `opaque` for a non-special scheme, into its
/// serialization in `out`.
bool parse_host(std::string_view input, bool opaque, std::string& out, UrlFailure& failure) {
  failure = UrlFailure::kInvalid;
  out.clear();
  if (!input.empty() && input[0] == '[') {
    if (input.size() < 2 || input.back() != ']') return false;
    std::optional<Ipv6Address> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return false;
    serialize_ipv6(*address, out);
    return true;
  }
  if (opaque) {
    for (char c : input) {
      if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return false;
    }
    for (char c : input) append_encoded(out, static_cast<unsigned char>(c), kC0ControlSet);
    return true;
  }
  std::string& domain = out;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_hex_digit(input[i + 1]) &&
        is_hex_digit(input[i + 2])) {
      domain.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      domain.push_back(input[i]);
    }
  }
  for (char& c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      failure = UrlFailure::kNeedsIdna;
      return false;
    }
    c = text::ascii_lower(c);
  }
  for (std::size_t start = 0; start < domain.size();) {
    std::size_t dot = domain.find('.', start);
    if (dot == std::string::npos) dot = domain.size();
    if (dot - start >= 4 && domain.compare(start, 4, "xn--") == 0) {
      switch (check_ace_label(std::string_view(domain).substr(start, dot - start))) {
        case AceLabel::kValid:
          break;
        case AceLabel::kInvalid:
          return false;
        case AceLabel::kNeedsIdna:
          failure = UrlFailure::kNeedsIdna;
          return false;
      }
    }
    start = dot + 1;
  }
  for (char c : domain) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return false;
  }
  if (ends_in_a_number(domain)) {
    std::optional<std::uint32_t> address = parse_ipv4(domain);
    if (!address) return false;
    domain.clear();
    serialize_ipv4(*address, domain);
  }
  return true;
}

// ---- The parser ----

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" ||
         scheme == "wss" || scheme == "file";
}

/// The link with its leading and trailing controls and spaces cut off and
/// every tab, LF and CR removed; `storage` holds the bytes when some had to go.
std::string_view clean_up(std::string_view input, std::string& storage) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  // One pass over the bytes: find_first_of() looks each one up in the set.
  const auto removed = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
  if (std::none_of(input.begin(), input.end(), removed)) return input;
  storage.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') storage.push_back(c);
  }
  return storage;
}

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

/// One run of the state machine over one link. `pointer_` indexes the
/// cleaned input and may step back one byte, or to the start, so that
/// another state reads the byte again.
class Parser {
 public:
  Parser(std::string_view input, const Url* base, const TextEncoding& encoding)
      : base_(base), encoding_(&encoding) {
    input_ = clean_up(input, storage_);
  }

  std::optional<Url> run(UrlFailure& failure) {
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(input_.size());
    for (;;) {
      int c = pointer_ < size ? static_cast<unsigned char>(input_[pointer_]) : kEndOfInput;
      if (!step(c)) {
        failure = failure_;
        return std::nullopt;
      }
      if (pointer_ >= size) break;
      ++pointer_;
    }
    return std::move(url_);
  }

 private:
  /// Whether the byte after the current one is `c`.
  bool next_is(char c) const {
    std::size_t next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() && input_[next] == c;
  }
  /// The input from the current byte on.
  std::string_view rest() const {
    std::size_t at = static_cast<std::size_t>(pointer_);
    return at < input_.size() ? input_.substr(at) : std::string_view();
  }
  /// Whether `c` ends the authority, a host, a port or a path segment: the
  /// end, '/', '?', '#', and '\' in a special URL.
  bool ends_part(int c) const {
    return c == kEndOfInput || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }
  void set_scheme(std::string_view scheme) {
    url_.scheme.assign(scheme.data(), scheme.size());
    special_ = is_special_scheme(url_.scheme);
    file_ = url_.scheme == "file";
  }
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }
  /// Removes the last path segment, but never a file URL's lone drive letter.
  void shorten_path() {
    if (file_ && is_single_drive_letter_path(url_.path)) return;
    std::size_t slash = url_.path.rfind('/');
    url_.path.erase(slash == std::string::npos ? 0 : slash);
  }
  void start_query() {
    url_.query.emplace();
    state_ = State::kQuery;
  }
  void start_fragment() {
    url_.fragment.emplace();
    state_ = State::kFragment;
  }
  bool fail() {
    failure_ = UrlFailure::kInvalid;
    return false;
  }
  /// Whether the query is written in the page's encoding: in a special URL
  /// but ws: and wss:, when that encoding is not UTF-8.
  bool encodes_query_in_page_encoding() const {
    return special_ && encoding_ != &TextEncoding::utf8() && url_.scheme != "ws" &&
           url_.scheme != "wss";
  }
  /// Appends the character of the query that starts at the current byte, in
  /// the page's encoding, each byte percent-encoded; a character the
  /// encoding lacks goes in as "&#N;", percent-encoded. A byte that starts no
  /// UTF-8 is percent-encoded as it is.
  void append_query_character() {
    std::string& query = *url_.query;
    std::size_t at = static_cast<std::size_t>(pointer_);
    const char32_t code_point = next_code_point(input_, &at);
    if (code_point == kNotUtf8) {
      append_encoded(query, static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)]),
                     kSpecialQuerySet);
      return;
    }
    pointer_ = static_cast<std::ptrdiff_t>(at) - 1;
    unsigned char bytes[4];
    const std::size_t count = encoding_->encode(code_point, bytes);
    if (count == 0) {
      query += "%26%23";
      query += std::to_string(static_cast<std::uint32_t>(code_point));
      query += "%3B";
      return;
    }
    for (std::size_t i = 0; i < count; ++i) append_encoded(query, bytes[i], kSpecialQuerySet);
  }
  bool set_host(bool opaque) {
    std::string host;
    if (!parse_host(buffer_, opaque, host, failure_)) return false;
    url_.host = std::move(host);
    buffer_.clear();
    return true;
  }

  /// Runs the current state on `c`; false when the URL fails.
  bool step(int c) {
    switch (state_) {
      case State::kSchemeStart:
        return scheme_start_state(c);
      case State::kScheme:
        return scheme_state(c);
      case State::kNoScheme:
        return no_scheme_state(c);
      case State::kSpecialRelativeOrAuthority:
        return special_relative_or_authority_state(c);
      case State::kPathOrAuthority:
        return path_or_authority_state(c);
      case State::kRelative:
        return relative_state(c);
      case State::kRelativeSlash:
        return relative_slash_state(c);
      case State::kSpecialAuthoritySlashes:
        return special_authority_slashes_state(c);
      case State::kSpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes_state(c);
      case State::kAuthority:
        return authority_state(c);
      case State::kHost:
        return host_state(c);
      case State::kPort:
        return port_state(c);
      case State::kFile:
        return file_state(c);
      case State::kFileSlash:
        return file_slash_state(c);
      case State::kFileHost:
        return file_host_state(c);
      case State::kPathStart:
        return path_start_state(c);
      case State::kPath:
        return path_state(c);
      case State::kOpaquePath:
        return opaque_path_state(c);
      case State::kQuery:
        return query_state(c);
      case State::kFragment:
        return fragment_state(c);
    }
    return fail();
  }

  bool scheme_start_state(int c) {
    if (is_alpha(c)) {
      buffer_.push_back(text::ascii_lower(static_cast<char>(c)));
      state_ = State::kScheme;
    } else {
      state_ = State::kNoScheme;
      --pointer_;
    }
    return true;
  }

  bool scheme_state(int c) {
    if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
      buffer_.push_back(text::ascii_lower(static_cast<char>(c)));
    } else if (c == ':') {
      end_scheme();
    } else {
      // No scheme after all: the input is read again from its start.
      buffer_.clear();
      state_ = State::kNoScheme;
      pointer_ = -1;
    }
    return true;
  }

  /// Takes the buffer as the scheme at its ':' and chooses what follows.
  void end_scheme() {
    set_scheme(buffer_);
    buffer_.clear();
    if (file_) {
      state_ = State::kFile;
    } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (special_) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (next_is('/')) {
      state_ = State::kPathOrAuthority;
      ++pointer_;
    } else {
      url_.opaque_path = true;
      state_ = State::kOpaquePath;
    }
  }

  bool no_scheme_state(int c) {
    if (base_ == nullptr || (base_->opaque_path && c != '#')) return fail();
    if (base_->opaque_path) {
      set_scheme(base_->scheme);
      url_.path = base_->path;
      url_.opaque_path = true;
      url_.query = base_->query;
      start_fragment();
    } else {
      state_ = base_->scheme == "file" ? State::kFile : State::kRelative;
      --pointer_;
    }
    return true;
  }

  bool special_relative_or_authority_state(int c) {
    if (c == '/' && next_is('/')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      state_ = State::kRelative;
      --pointer_;
    }
    return true;
  }

  bool path_or_authority_state(int c) {
    if (c == '/') {
      state_ = State::kAuthority;
    } else {
      state_ = State::kPath;
      --pointer_;
    }
    return true;
  }

  bool relative_state(int c) {
    set_scheme(base_->scheme);
    if (c == '/' || (special_ && c == '\\')) {
      state_ = State::kRelativeSlash;
      return true;
    }
    copy_authority_from_base();
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEndOfInput) {
      url_.query.reset();
      shorten_path();
      state_ = State::kPath;
      --pointer_;
    }
    return true;
  }

  bool relative_slash_state(int c) {
    if (special_ && (c == '/' || c == '\\')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
      state_ = State::kAuthority;
    } else {
      copy_authority_from_base();
      state_ = State::kPath;
      --pointer_;
    }
    return true;
  }

  bool special_authority_slashes_state(int c) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
    if (c == '/' && next_is('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    return true;
  }

  bool special_authority_ignore_slashes_state(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::kAuthority;
      --pointer_;
    }
    return true;
  }

  bool authority_state(int c) {
    if (c == '@') {
      take_userinfo();
    } else if (ends_part(c)) {
      if (at_sign_seen_ && buffer_.empty()) return fail();
      // The host is read again from the authority's start, or its last '@'.
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::kHost;
    } else {
      buffer_.push_back(static_cast<char>(c));
    }
    return true;
  }

  /// Appends the buffer, read up to an '@', to the username and password:
  /// the first ':' parts them, an earlier '@' stays in them as "%40".
  void take_userinfo() {
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char byte : buffer_) {
      if (byte == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_encoded(password_token_seen_ ? url_.password : url_.username,
                     static_cast<unsigned char>(byte), kUserinfoSet);
    }
    buffer_.clear();
  }

  bool host_state(int c) {
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return fail();
      if (!set_host(!special_)) return false;
      state_ = State::kPort;
    } else if (ends_part(c)) {
      --pointer_;
      if (special_ && buffer_.empty()) return fail();
      if (!set_host(!special_)) return false;
      state_ = State::kPathStart;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_.push_back(static_cast<char>(c));
    }
    return true;
  }

  bool port_state(int c) {
    if (is_digit(c)) {
      buffer_.push_back(static_cast<char>(c));
      return true;
    }
    if (!ends_part(c)) return fail();
    if (!buffer_.empty() && !set_port()) return fail();
    state_ = State::kPathStart;
    --pointer_;
    return true;
  }

  /// Sets the port from the digits in the buffer, none when it is the
  /// scheme's own; false past 65535.
  bool set_port() {
    std::uint32_t port = 0;
    for (char digit : buffer_) {
      port = port * 10 + static_cast<std::uint32_t>(digit - '0');
      if (port > 65535) return false;
    }
    if (default_port(url_.scheme) != port) url_.port = static_cast<std::uint16_t>(port);
    buffer_.clear();
    return true;
  }

  bool file_state(int c) {
    set_scheme("file");
    url_.host.emplace();
    if (c == '/' || c == '\\') {
      state_ = State::kFileSlash;
    } else if (base_ != nullptr && base_->scheme == "file") {
      file_state_after_file_base(c);
    } else {
      state_ = State::kPath;
      --pointer_;
    }
    return true;
  }

  /// The file state on a byte other than a slash, against a file URL: the
  /// base's host, path and query, as far as `c` keeps them.
  void file_state_after_file_base(int c) {
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEndOfInput) {
      url_.query.reset();
      if (!starts_with_windows_drive_letter(rest())) {
        shorten_path();
      } else {
        url_.path.clear();
      }
      state_ = State::kPath;
      --pointer_;
    }
  }

  bool file_slash_state(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::kFileHost;
      return true;
    }
    if (base_ != nullptr && base_->scheme == "file") {
      url_.host = base_->host;
      if (!starts_with_windows_drive_letter(rest())) {
        url_.path += leading_drive_letter(base_->path);
      }
    }
    state_ = State::kPath;
    --pointer_;
    return true;
  }

  bool file_host_state(int c) {
    if (!(c == kEndOfInput || c == '/' || c == '\\' || c == '?' || c == '#')) {
      buffer_.push_back(static_cast<char>(c));
      return true;
    }
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // The drive letter stays in the buffer: it becomes the first
      // segment of the path.
      state_ = State::kPath;
    } else if (buffer_.empty()) {
      url_.host.emplace();
      state_ = State::kPathStart;
    } else {
      if (!set_host(false)) return false;
      if (*url_.host == "localhost") url_.host->clear();
      state_ = State::kPathStart;
    }
    return true;
  }

  bool path_start_state(int c) {
    if (special_) {
      state_ = State::kPath;
      if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEndOfInput) {
      state_ = State::kPath;
      if (c != '/') --pointer_;
    }
    return true;
  }

  bool path_state(int c) {
    if (!ends_part(c)) {
      append_encoded(buffer_, static_cast<unsigned char>(c), kPathSet);
      return true;
    }
    end_path_segment(c == '/' || (special_ && c == '\\'));
    if (c == '?') start_query();
    if (c == '#') start_fragment();
    return true;
  }

  /// Adds the segment in the buffer to the path, or, for a dot segment,
  /// what it stands for; `slash` when a slash ends it.
  void end_path_segment(bool slash) {
    if (is_double_dot(buffer_)) {
      shorten_path();
      if (!slash) url_.path.push_back('/');
    } else if (is_single_dot(buffer_)) {
      if (!slash) url_.path.push_back('/');
    } else {
      if (file_ && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      url_.path.push_back('/');
      url_.path += buffer_;
    }
    buffer_.clear();
  }

  bool opaque_path_state(int c) {
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEndOfInput) {
      append_encoded(url_.path, static_cast<unsigned char>(c), kC0ControlSet);
    }
    return true;
  }

  bool query_state(int c) {
    if (c == '#') {
      start_fragment();
    } else if (c >= 0x80 && encodes_query_in_page_encoding()) {
      append_query_character();
    } else if (c != kEndOfInput) {
      append_encoded(*url_.query, static_cast<unsigned char>(c),
                     special_ ? kSpecialQuerySet : kQuerySet);
    }
    return true;
  }

  bool fragment_state(int c) {
    if (c != kEndOfInput) {
      append_encoded(*url_.fragment, static_cast<unsigned char>(c), kFragmentSet);
    }
    return true;
  }

  std::string_view input_;
  std::string storage_;
  const Url* base_;
  const TextEncoding* encoding_;  ///< the query's, in a special URL
  Url url_;
  State state_ = State::kSchemeStart;
  std::ptrdiff_t pointer_ = 0;
  std::string buffer_;
  bool special_ = false;
  bool file_ = false;
  bool at_sign_seen_ = false;
  bool password_token_seen_ = false;
  bool inside_brackets_ = false;
  UrlFailure failure_ = UrlFailure::kInvalid;
};

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::href_without_fragment() const {
  std::string out;
  out.reserve(scheme.size() + username.size() + password.size() + (host ? host->size() : 0) +
              path.size() + (query ? query->size() : 0) + (fragment ? fragment->size() : 0) + 16);
  out += scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out.push_back(':');
        out += password;
      }
      out.push_back('@');
    }
    out += *host;
    if (port) {
      out.push_back(':');
      append_decimal(out, *port);
    }
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // Without "/." the path's empty first segment would read as a host.
    out += "/.";
  }
  out += path;
  if (query) {
    out.push_back('?');
    out += *query;
  }
  return out;
}

HrefPlaces href_places(const Url& url) {
  HrefPlaces places;
  const bool userinfo = !url.username.empty() || !url.password.empty();
  places.username_at = static_cast<std::uint32_t>(url.scheme.size() + 3);
  places.password_at = static_cast<std::uint32_t>(places.username_at + url.username.size() +
                                                  (url.password.empty() ? 0 : 1));
  places.host_at =
      static_cast<std::uint32_t>(places.password_at + url.password.size() + (userinfo ? 1 : 0));
  std::size_t path_at = places.host_at + (url.host ? url.host->size() : 0);
  if (url.port) path_at += 1 + std::to_string(*url.port).size();
  places.path_at = static_cast<std::uint32_t>(path_at);
  if (url.query) places.query_at = static_cast<std::uint32_t>(path_at + url.path.size() + 1);
  places.port = url.port;
  return places;
}

Url url_of_href(std::string_view href, const HrefPlaces& places) {
  const auto part = [href](std::size_t from, std::size_t to) {
    return std::string(href.substr(from, to - from));
  };
  Url url;
  url.scheme = part(0, places.username_at - 3);
  // Userinfo ends in '@'; a password follows the username's ':'.
  const bool userinfo = places.host_at > places.username_at;
  if (userinfo && places.host_at > places.password_at + 1) {
    url.username = part(places.username_at, places.password_at - 1);
    url.password = part(places.password_at, places.host_at - 1);
  } else {
    url.username = part(places.username_at, places.password_at);
  }
  url.port = places.port;
  std::size_t host_end = places.path_at;
  if (url.port) host_end -= 1 + std::to_string(*url.port).size();
  url.host = part(places.host_at, host_end);
  const bool query = places.query_at != HrefPlaces::kNoQuery;
  url.path = part(places.path_at, query ? places.query_at - 1 : href.size());
  if (query) url.query = part(places.query_at, href.size());
  return url;
}

std::string Url::href() const {
  std::string out = href_without_fragment();
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

std::optional<Url> parse_url(std::string_view input, const Url* base, UrlFailure* failure,
                             const TextEncoding& encoding) {
  UrlFailure why = UrlFailure::kInvalid;
  std::optional<Url> url = Parser(input, base, encoding).run(why);
  if (!url && failure != nullptr) *failure = why;
  return url;
}

// ---- Plain links ----

namespace {

/// The parts of a link whose bytes the plain links are made of, one bit each
/// in kPlainTable: bytes the parser copies as they are and that start no
/// rule of their own there.
enum PlainPart : std::uint8_t {
  kPlainPath = 1,      ///< letters, digits, '/' and "-._~!$&'()*+,;=@%"
  kPlainQuery = 2,     ///< what the special-query set leaves, but '#'
  kPlainFragment = 4,  ///< what the fragment set leaves
  kPlainHost = 8,      ///< letters, digits, '-', '.' and '_'
  kPathMark = 16,      ///< '/', '.' and '%': where segments and dot segments start
};

constexpr std::array<std::uint8_t, 256> make_plain_table() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0x21; c < 0x7F; ++c) {
    const bool alphanumeric = is_alpha(c) || is_digit(c);
    const bool path = alphanumeric || holds("/-._~!$&'()*+,;=@%", c);
    const bool query = (kEncodeTable[c] & kSpecialQuerySet) == 0 && c != '#';
    const bool fragment = (kEncodeTable[c] & kFragmentSet) == 0;
    const bool host = alphanumeric || holds("-._", c);
    table[c] = static_cast<std::uint8_t>((path ? kPlainPath : 0) | (query ? kPlainQuery : 0) |
                                         (fragment ? kPlainFragment : 0) | (host ? kPlainHost : 0) |
                                         (holds("/.%", c) ? kPathMark : 0));
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kPlainTable = make_plain_table();

bool is_plain(char c, PlainPart part) {
  return (kPlainTable[static_cast<unsigned char>(c)] & part) != 0;
}

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ftp";
}

/// Whether a lower-case domain has a label that would need IDNA.
bool has_punycode_label(std::string_view domain) {
  for (std::size_t start = 0; start < domain.size();) {
    std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) dot = domain.size();
    if (dot - start >= 4 && domain.substr(start, 4) == "xn--") return true;
    start = dot + 1;
  }
  return false;
}

/// Appends the query and fragment of a plain link from `at` on (where a '?',
/// a '#' or the end is) as the query and fragment states do, the fragment at
/// `fragment_at`; false at a byte that is not plain there.
bool append_query_and_fragment(std::string_view link, std::size_t at, std::string* href,
                               std::size_t* fragment_at) {
  const std::size_t start = at;
  if (at < link.size() && link[at] == '?') {
    for (++at; at < link.size() && link[at] != '#'; ++at) {
      if (!is_plain(link[at], kPlainQuery)) return false;
    }
  }
  const std::size_t fragment = at;
  if (at < link.size()) {
    for (++at; at < link.size(); ++at) {
      if (!is_plain(link[at], kPlainFragment)) return false;
    }
  }
  *fragment_at = href->size() + (fragment - start);
  href->append(link.substr(start));
  return true;
}

/// Where the path of a link that starts at `at` ends: at '?', '#', the
/// link's end or the first byte that is not plain in a path. `last_dot` is
/// where the last segment that starts with '.' or '%', and so may be a dot
/// segment, starts; npos when none does.
std::size_t plain_path_end(std::string_view link, std::size_t at, std::size_t* last_dot) {
  *last_dot = std::string_view::npos;
  std::size_t segment = at;
  for (; at < link.size(); ++at) {
    const std::uint8_t kinds = kPlainTable[static_cast<unsigned char>(link[at])];
    if ((kinds & kPlainPath) == 0) break;
    if ((kinds & kPathMark) == 0) continue;
    if (link[at] == '/') {
      segment = at + 1;
    } else if (at == segment) {
      *last_dot = at;
    }
  }
  return at;
}

/// Whether the link's bytes before `colon` are a scheme: a letter, then
/// letters, digits, '+', '-' and '.'.
bool is_scheme(std::string_view text) {
  if (text.empty() || !is_alpha(text[0])) return false;
  for (char c : text) {
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

/// The folder a path's "../" and "./" at its start lead to from `folder`,
/// as the path state resolves them; `at` moves past them.
std::string_view leading_dots(std::string_view link, std::size_t* at, std::string_view folder) {
  const auto at_is = [&link](std::size_t i, char c) { return i < link.size() && link[i] == c; };
  for (;;) {
    if (at_is(*at, '.') && at_is(*at + 1, '.') && at_is(*at + 2, '/')) {
      const std::size_t slash = folder.rfind('/');
      folder = folder.substr(0, slash == std::string_view::npos ? 0 : slash);
      *at += 3;
    } else if (at_is(*at, '.') && at_is(*at + 1, '/')) {
      *at += 2;
    } else {
      return folder;
    }
  }
}

}  // namespace

WebLinkResolver::WebLinkResolver(const Url& base, const TextEncoding& encoding)
    : base_(base), encoding_(&encoding), web_base_(false), folder_(0) {
  if (base.opaque_path || !base.host || !is_web_scheme(base.scheme)) return;
  const std::size_t last_slash = base.path.rfind('/');
  if (last_slash == std::string::npos) return;
  Url origin = base;
  origin.path.clear();
  origin.query.reset();
  origin.fragment.reset();
  origin_ = origin.href_without_fragment();
  folder_ = last_slash;
  web_base_ = true;
}

void WebLinkResolver::append_path(std::string_view path, std::size_t path_start,
                                  std::string* href) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const bool ended_by_slash = slash != std::string_view::npos;
    const std::string_view segment =
        path.substr(start, (ended_by_slash ? slash : path.size()) - start);
    if (is_double_dot(segment)) {
      const std::size_t last = href->rfind('/');
      href->erase(last == std::string::npos || last < path_start ? path_start : last);
      if (!ended_by_slash) href->push_back('/');
    } else if (is_single_dot(segment)) {
      if (!ended_by_slash) href->push_back('/');
    } else {
      href->push_back('/');
      href->append(segment);
    }
    if (!ended_by_slash) return;
    start = slash + 1;
  }
}

void WebLinkResolver::append_resolved_path(std::string_view link, std::size_t at, std::size_t end,
                                           std::size_t last_dot, std::string_view folder,
                                           std::string* href) {
  folder = leading_dots(link, &at, folder);
  // Past the dots at the start, does a segment start with one?
  const bool dotted = last_dot != std::string_view::npos && last_dot >= at;
  href->append(folder);
  if (!dotted || at == end) {
    // No segment is a dot segment: the path is the folder and the rest.
    href->push_back('/');
    href->append(link.substr(at, end - at));
  } else {
    append_path(link.substr(at, end - at), href->size() - folder.size(), href);
  }
}

WebLinkResolver::Plain WebLinkResolver::resolve_plain(std::string_view link, std::string* href,
                                                      std::size_t* fragment_at) const {
  const std::size_t start = href->size();
  const Plain plain = append_plain(link, href, fragment_at);
  if (plain != Plain::kWeb) href->resize(start);
  return plain;
}

WebLinkResolver::Plain WebLinkResolver::append_plain(std::string_view link, std::string* href,
                                                     std::size_t* fragment_at) const {
  std::size_t last_dot = 0;
  const std::size_t stop = plain_path_end(link, 0, &last_dot);
  if (stop < link.size() && link[stop] == ':') {
    if (!is_scheme(link.substr(0, stop))) return Plain::kNotPlain;
    return append_plain_url(link, stop, href, fragment_at);
  }
  if (!web_base_ || link.empty() ||
      (stop < link.size() && link[stop] != '?' && link[stop] != '#')) {
    return Plain::kNotPlain;
  }
  href->append(origin_);
  std::size_t at = 0;
  if (link[0] == '?' || link[0] == '#') {
    href->append(base_.path);
    if (link[0] == '#' && base_.query) href->append("?").append(*base_.query);
  } else if (link[0] == '/') {
    if (link.size() > 1 && link[1] == '/') return Plain::kNotPlain;
    append_resolved_path(link, 1, stop, last_dot, {}, href);
    at = stop;
  } else {
    append_resolved_path(link, 0, stop, last_dot, std::string_view(base_.path).substr(0, folder_),
                         href);
    at = stop;
  }
  return append_query_and_fragment(link, at, href, fragment_at) ? Plain::kWeb : Plain::kNotPlain;
}

WebLinkResolver::Plain WebLinkResolver::append_plain_url(std::string_view link,
                                                         std::size_t scheme_end, std::string* href,
                                                         std::size_t* fragment_at) {
  const std::size_t start = href->size();
  href->append(link.substr(0, scheme_end));
  for (std::size_t i = start; i < href->size(); ++i) (*href)[i] = text::ascii_lower((*href)[i]);
  const std::string_view scheme = std::string_view(*href).substr(start);
  if (!is_web_scheme(scheme)) return Plain::kNotWeb;
  const std::optional<std::uint16_t> scheme_port = default_port(scheme);
  // "//", then a host of plain bytes and perhaps a port.
  std::size_t at = scheme_end + 1;
  if (at + 1 >= link.size() || link[at] != '/' || link[at + 1] != '/') return Plain::kNotPlain;
  at += 2;
  const std::size_t host_start = at;
  while (at < link.size() && is_plain(link[at], kPlainHost)) ++at;
  if (at == host_start) return Plain::kNotPlain;
  href->append("://");
  const std::size_t host_at = href->size();
  href->append(link.substr(host_start, at - host_start));
  for (std::size_t i = host_at; i < href->size(); ++i) (*href)[i] = text::ascii_lower((*href)[i]);
  const std::string_view host = std::string_view(*href).substr(host_at);
  if (has_punycode_label(host) || ends_in_a_number(host)) return Plain::kNotPlain;
  if (at < link.size() && link[at] == ':') {
    std::uint32_t port = 0;
    const std::size_t digits = ++at;
    for (; at < link.size() && is_digit(link[at]); ++at) {
      port = port * 10 + static_cast<std::uint32_t>(link[at] - '0');
      if (port > 65535) return Plain::kNotPlain;
    }
    if (at > digits && scheme_port != port) {
      href->push_back(':');
      append_decimal(*href, port);
    }
  }
  if (at < link.size() && link[at] != '/' && link[at] != '?' && link[at] != '#') {
    return Plain::kNotPlain;
  }
  if (at < link.size() && link[at] == '/') ++at;
  std::size_t last_dot = 0;
  const std::size_t path_end = plain_path_end(link, at, &last_dot);
  if (path_end < link.size() && link[path_end] != '?' && link[path_end] != '#') {
    return Plain::kNotPlain;
  }
  append_resolved_path(link, at, path_end, last_dot, {}, href);
  return append_query_and_fragment(link, path_end, href, fragment_at) ? Plain::kWeb
                                                                      : Plain::kNotPlain;
}

bool WebLinkResolver::resolve_generally(std::string_view link, std::string* href,
                                        std::size_t* fragment_at) const {
  const std::optional<Url> url = parse_url(link, &base_, nullptr, *encoding_);
  if (!url || !is_web_scheme(url->scheme)) return false;
  href->append(url->href_without_fragment());
  *fragment_at = href->size();
  if (url->fragment) href->append("#").append(*url->fragment);
  return true;
}

bool WebLinkResolver::resolve(std::string_view link, std::string* href,
                              std::size_t* fragment_at) const {
  switch (resolve_plain(link, href, fragment_at)) {
    case Plain::kWeb:
      return true;
    case Plain::kNotWeb:
      return false;
    case Plain::kNotPlain:
      break;
  }
  return resolve_generally(link, href, fragment_at);
}

}  // namespace web
