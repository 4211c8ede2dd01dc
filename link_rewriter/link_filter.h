// Copies a page's bytes and turns every ".html" into ".htm" and a space, so
// that its links name the three-letter pages the converter saved. The output
// always has the input's length.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace link_rewriter {

/// How a rewrite ended.
enum class FilterResult { kDone, kReadFailed, kWriteFailed };

/// The bytes the filter holds at once, beside its lookahead.
constexpr std::size_t kFilterBlockSize = 128 * 1024;
/// The longest run of bytes (the '#' or '?' included) that moves left by one
/// to keep a link's fragment or query.
constexpr std::size_t kMaxShiftedRun = 256;

/// Copies `input` to `output` through the five-byte window rule: where the
/// last five bytes read spell ".html" in any ASCII letter case, a space is
/// written in place of the l; the first five bytes are never compared. When
/// the byte after such an l is '#' or '?', the l is dropped instead, the rest
/// of the link moves left by one and the space goes at the link's end, so
/// that "a.html#sec" still names a.htm. `block_size` is for tests.
FilterResult rewrite_links(platform::InputFile& input, platform::OutputFile& output,
                           std::size_t block_size = kFilterBlockSize);

}  // namespace link_rewriter
