// Copies a page's bytes and turns every ".html" into ".htm" and a space, so
// that its links name the three-letter pages the converter saved. The output
// always has the input's length.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/folder.h"

namespace link_rewriter {

/// How a rewrite ended.
enum class FilterResult { kDone, kReadFailed, kWriteFailed };

/// The bytes read at once. A page that ends within its first block is read,
/// rewritten and written in one piece; a longer one goes block by block.
constexpr std::size_t kFilterBlockSize = 1024 * 1024;
/// The longest run of bytes (the '#' or '?' included) that moves left by one
/// to keep a link's fragment or query.
constexpr std::size_t kMaxShiftedRun = 256;
/// The buffers of one block each that a long page passes through: one being
/// read, one rewritten and one written.
constexpr std::size_t kFilterBuffers = 3;

/// Rewrites pages one after another, keeping its buffers from one page to
/// the next: a run over many small pages sets them up once, and only the
/// bytes a page fills are ever touched.
///
/// The rule: where the last five bytes read spell ".html" in any ASCII
/// letter case, a space is written in place of the l; the first five bytes
/// are never compared. When the byte after such an l is '#' or '?', the l is
/// dropped instead, the rest of the link moves left by one and the space goes
/// at the link's end, so that "a.html#sec" still names a.htm.
class LinkFilter {
 public:
  /// `block_size` is for tests.
  explicit LinkFilter(std::size_t block_size = kFilterBlockSize);
  ~LinkFilter();
  LinkFilter(const LinkFilter&) = delete;
  LinkFilter& operator=(const LinkFilter&) = delete;

  /// Copies `input` to `output` through the rule. A page longer than one
  /// block is read on one more thread and rewritten on another while this
  /// one writes the blocks before; both have ended when this returns. Every
  /// write is made on the calling thread.
  FilterResult rewrite(platform::InputFile& input, platform::OutputFile& output);

 private:
  /// The page-aligned start of buffer `index`, allocated on its first use.
  unsigned char* buffer(std::size_t index);

  std::size_t block_size_;
  std::unique_ptr<unsigned char[]> storage_[kFilterBuffers];
};

/// Copies `input` to `output` through the rule, with a filter of its own.
FilterResult rewrite_links(platform::InputFile& input, platform::OutputFile& output,
                           std::size_t block_size = kFilterBlockSize);

}  // namespace link_rewriter
