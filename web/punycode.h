// The "xn--" labels of a host: their Punycode decoded and their code points
// checked, so that a host written in ASCII is kept as a browser keeps it, or
// refused as a browser refuses it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web {

/// The code points that a Punycode string (a label without its "xn--")
/// stands for, decoded as RFC 3492 decodes it; nullopt when it is not
/// Punycode. Letters are read in either case.
std::optional<std::u32string> decode_punycode(std::string_view encoded);

/// What the checks of an "xn--" label found.
enum class AceLabel {
  kValid,      ///< a valid label: the host keeps it as it is
  kInvalid,    ///< refused by browsers: the URL fails
  kNeedsIdna,  ///< valid or not only by the full IDNA rules, which are not done here
};

/// Checks one lower-case label that starts with "xn--": its Punycode must
/// decode to some code points, each valid in a label; one whose validity
/// depends on its neighbours (bidirectional text, joiners, combining marks)
/// makes it kNeedsIdna.
AceLabel check_ace_label(std::string_view label);

}  // namespace web
