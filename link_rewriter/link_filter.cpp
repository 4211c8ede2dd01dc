// The link filter: the rule applied to a buffer in place, and the road of a
// page's blocks through the buffers, on one thread or on two.
#include "link_rewriter/link_filter.h"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace link_rewriter {
namespace {

/// A dot is decided once its ".html", the longest shifted run and the byte
/// that ends the link are all in the buffer (or the input has ended).
constexpr std::size_t kLookahead = 5 + kMaxShiftedRun + 1;
/// Writes go out in whole pages of this size.
constexpr std::size_t kPageSize = 4096;
/// Room before each block read for the bytes carried over from the block
/// before (less than a page and the lookahead): two pages, so that with
/// blocks of whole pages the bytes to write start on a page boundary too.
constexpr std::size_t kCarryRoom = 2 * kPageSize;
static_assert(kCarryRoom >= kPageSize + kLookahead, "the carried bytes fit before a block");

/// Whether the four bytes spell "html" in any ASCII letter case. Setting bit
/// 0x20 makes only 'H' equal 'h' and so on: no other byte, none of 0x80 and
/// above, folds onto these letters.
bool spells_html(const unsigned char* p) {
  return (p[0] | 0x20) == 'h' && (p[1] | 0x20) == 't' && (p[2] | 0x20) == 'm' &&
         (p[3] | 0x20) == 'l';
}

/// The first position from `from` on that can start a ".html": a dot whose
/// fifth byte is l or L, or a dot too near `size` to tell. Other dots can
/// never match, so they are passed over sixteen bytes at a time where the
/// compiler offers vectors; this is most of the filter's work on a page.
std::size_t find_candidate(const unsigned char* bytes, std::size_t from, std::size_t size) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  typedef unsigned char Lanes __attribute__((vector_size(16)));
  while (from + 20 <= size) {
    Lanes here;
    Lanes fifth;
    std::memcpy(&here, bytes + from, 16);
    std::memcpy(&fifth, bytes + from + 4, 16);
    const auto hits = (here == '.') & ((fifth | 0x20) == 'l');
    std::uint64_t words[2];
    std::memcpy(words, &hits, 16);
    if (words[0] != 0) return from + static_cast<std::size_t>(__builtin_ctzll(words[0]) / 8);
    if (words[1] != 0) return from + 8 + static_cast<std::size_t>(__builtin_ctzll(words[1]) / 8);
    from += 16;
  }
#endif
  for (; from < size; ++from) {
    if (bytes[from] == '.' && (from + 4 >= size || (bytes[from + 4] | 0x20) == 'l')) return from;
  }
  return size;
}

/// The bytes that end a link inside a page.
bool ends_link(unsigned char byte) {
  switch (byte) {
    case '"':
    case '\'':
    case '>':
    case '<':
    case 0:
    case ' ':
    case '\t':
    case '\n':
    case '\f':
    case '\r':
      return true;
    default:
      return false;
  }
}

/// For the l of a ".html" at `l`: the position of the byte that ends the
/// link when a '#' or '?' follows the l and the end comes within the longest
/// shifted run; 0 otherwise.
std::size_t find_link_end(const unsigned char* bytes, std::size_t l, std::size_t size) {
  if (l + 1 >= size || (bytes[l + 1] != '#' && bytes[l + 1] != '?')) return 0;
  std::size_t limit = l + 1 + kMaxShiftedRun;
  for (std::size_t position = l + 2; position < size && position <= limit; ++position) {
    if (ends_link(bytes[position])) return position;
  }
  return 0;
}

/// Moves the `count` bytes after `to` left by one. A link's fragment is a
/// few bytes long, too short for a call of memmove to pay (and a plain loop
/// of bytes would be compiled into one): the bytes go in words, each loaded
/// before any store can reach it, the last word overlapping the one before.
void shift_left_by_one(unsigned char* to, std::size_t count) {
  const unsigned char* from = to + 1;
  if (count < 4) {
    if (count == 0) return;
    const unsigned char first = from[0], middle = from[count / 2], last = from[count - 1];
    to[0] = first;
    to[count / 2] = middle;
    to[count - 1] = last;
    return;
  }
  if (count < 8) {
    std::uint32_t first, last;
    std::memcpy(&first, from, 4);
    std::memcpy(&last, from + count - 4, 4);
    std::memcpy(to, &first, 4);
    std::memcpy(to + count - 4, &last, 4);
    return;
  }
  std::uint64_t last;
  std::memcpy(&last, from + count - 8, 8);
  for (std::size_t i = 0; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, from + i, 8);
    std::memcpy(to + i, &word, 8);
  }
  std::memcpy(to + count - 8, &last, 8);
}

/// Rewrites `bytes[start, size)` in place, the bytes before `start` being
/// final already; `offset` is the file position of bytes[0]. Returns how
/// many bytes at the front are final: all of them when the input has ended,
/// otherwise those before the first dot that still needs bytes beyond
/// `size`. Only bytes after a dot ever change, so the window rule reads the
/// input as it was.
std::size_t rewrite_block(unsigned char* bytes, std::size_t start, std::size_t size,
                          unsigned long long offset, bool input_ended) {
  std::size_t position = start;
  for (;;) {
    const std::size_t dot = find_candidate(bytes, position, size);
    if (dot == size) return size;
    if (!input_ended && size - dot < kLookahead) return dot;
    position = dot + 1;
    // A ".html" in the first five bytes is never compared.
    if (offset + dot == 0 || size - dot < 5 || !spells_html(bytes + dot + 1)) continue;
    std::size_t l = dot + 4;
    std::size_t link_end = find_link_end(bytes, l, size);
    if (link_end == 0) {
      bytes[l] = ' ';
      position = l + 1;
    } else {
      shift_left_by_one(bytes + l, link_end - l - 1);
      bytes[link_end - 1] = ' ';
      position = link_end;
    }
  }
}

/// The bytes of a page carried from one block to the next: those after the
/// last whole page that could be written, the first dot still undecided
/// among them.
struct Carry {
  unsigned char bytes[kPageSize + kLookahead];
  std::size_t size = 0;
  std::size_t decided = 0;
  unsigned long long offset = 0;  ///< the file position of bytes[0]
};

/// Reads up to `block_size` bytes into `block`, fewer only at the end of the
/// input; -1 when a read failed.
long read_block(platform::InputFile& input, unsigned char* block, std::size_t block_size) {
  std::size_t filled = 0;
  while (filled < block_size) {
    const long count = input.read(block + filled, block_size - filled);
    if (count < 0) return -1;
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  return static_cast<long>(filled);
}

/// The bytes of one buffer to write.
struct Span {
  unsigned char* start = nullptr;
  std::size_t size = 0;
};

/// Rewrites the `read` bytes at `buffer + kCarryRoom`, the carried bytes put
/// right before them; the bytes now undecided, or in a page not yet whole,
/// go to `carry`. Returns what may be written: everything once the input has
/// ended, otherwise the decided bytes in whole pages.
Span rewrite_next(unsigned char* buffer, std::size_t read, bool input_ended, Carry* carry) {
  unsigned char* const start = buffer + kCarryRoom - carry->size;
  std::memcpy(start, carry->bytes, carry->size);
  const std::size_t filled = carry->size + read;
  const std::size_t decided =
      rewrite_block(start, carry->decided, filled, carry->offset, input_ended);
  const std::size_t ready = input_ended ? filled : decided - decided % kPageSize;
  carry->size = filled - ready;
  std::memcpy(carry->bytes, start + ready, carry->size);
  carry->decided = decided - ready;
  carry->offset += ready;
  return {start, ready};
}

/// The blocks of one long page on their way through the buffers, in a fixed
/// round, from the thread that reads them to the one that rewrites them and
/// on to the one that writes them. A buffer belongs to one of them at a
/// time, as its state says.
class BlockRound {
 public:
  enum class State { kFree, kRead, kRewritten, kReadFailed };

  /// What a buffer holds.
  struct Block {
    State state = State::kFree;
    Span bytes;         ///< read, or to write
    bool last = false;  ///< the page's last block
  };

  /// Waits until the round has started and buffer `index` is in `state` or
  /// holds a failed read, and gives its block; false once the writer has
  /// given up, or the round never started.
  bool wait_for(std::size_t index, State state, Block* block) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
      return stopped_ || (started_ && (blocks_[index].state == state ||
                                       blocks_[index].state == State::kReadFailed));
    });
    *block = blocks_[index];
    return !stopped_;
  }

  /// Lets the threads begin, once all of them are there.
  void start() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      started_ = true;
    }
    changed_.notify_all();
  }

  /// Hands buffer `index` on to the next thread.
  void hand_on(std::size_t index, const Block& block) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      blocks_[index] = block;
    }
    changed_.notify_all();
  }

  /// The writer gives up, or the round cannot start: the other threads
  /// stop at their next buffer.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Block blocks_[kFilterBuffers];
  bool started_ = false;
  bool stopped_ = false;
};

/// Reads the blocks after the first one, which is in buffer 0. A failed
/// read is left in the buffer it was to fill, so that the writer meets it
/// after the blocks before, as a single thread would.
void read_blocks(platform::InputFile& input, std::size_t block_size, unsigned char* const* buffers,
                 BlockRound* round) {
  using State = BlockRound::State;
  for (std::size_t index = 1;; index = (index + 1) % kFilterBuffers) {
    BlockRound::Block block;
    if (!round->wait_for(index, State::kFree, &block)) return;
    const long count = read_block(input, buffers[index] + kCarryRoom, block_size);
    if (count < 0) {
      round->hand_on(index, {State::kReadFailed, {}, false});
      return;
    }
    const std::size_t size = static_cast<std::size_t>(count);
    round->hand_on(index, {State::kRead, {buffers[index] + kCarryRoom, size}, size < block_size});
    if (size < block_size) return;
  }
}

/// Rewrites the blocks in turn; the carried bytes leave a block before it
/// is handed on, since the writer may free it for the reader at once.
void rewrite_blocks(unsigned char* const* buffers, BlockRound* round) {
  using State = BlockRound::State;
  Carry carry;
  for (std::size_t index = 0;; index = (index + 1) % kFilterBuffers) {
    BlockRound::Block block;
    if (!round->wait_for(index, State::kRead, &block) || block.state == State::kReadFailed) {
      return;
    }
    block.bytes = rewrite_next(buffers[index], block.bytes.size, block.last, &carry);
    block.state = State::kRewritten;
    round->hand_on(index, block);
    if (block.last) return;
  }
}

/// Writes the blocks in turn, on the calling thread: a write that fails,
/// and the signals it raises (a file grown too large, ...), are then this
/// thread's, as they were before there were other threads.
FilterResult write_blocks(platform::OutputFile& output, BlockRound* round) {
  using State = BlockRound::State;
  for (std::size_t index = 0;; index = (index + 1) % kFilterBuffers) {
    BlockRound::Block block;
    round->wait_for(index, State::kRewritten, &block);
    if (block.state == State::kReadFailed) return FilterResult::kReadFailed;
    if (block.bytes.size > 0 && !output.write(block.bytes.start, block.bytes.size)) {
      round->stop();
      return FilterResult::kWriteFailed;
    }
    if (block.last) return FilterResult::kDone;
    round->hand_on(index, {});
  }
}

/// A page block by block on this one thread: a page that ends within its
/// first block, and a long page when no other thread can be started.
FilterResult rewrite_in_turn(platform::InputFile& input, platform::OutputFile& output,
                             std::size_t block_size, unsigned char* buffer, std::size_t read,
                             Carry* carry) {
  for (;;) {
    const bool last = read < block_size;
    const Span bytes = rewrite_next(buffer, read, last, carry);
    if (bytes.size > 0 && !output.write(bytes.start, bytes.size)) {
      return FilterResult::kWriteFailed;
    }
    if (last) return FilterResult::kDone;
    const long count = read_block(input, buffer + kCarryRoom, block_size);
    if (count < 0) return FilterResult::kReadFailed;
    read = static_cast<std::size_t>(count);
  }
}

}  // namespace

LinkFilter::LinkFilter(std::size_t block_size) : block_size_(block_size) {}

LinkFilter::~LinkFilter() = default;

unsigned char* LinkFilter::buffer(std::size_t index) {
  // Left uninitialised: the memory a small page does not fill is never
  // touched, and so never becomes resident.
  if (!storage_[index]) {
    storage_[index].reset(new unsigned char[kPageSize + kCarryRoom + block_size_]);
  }
  const std::uintptr_t misalignment =
      reinterpret_cast<std::uintptr_t>(storage_[index].get()) % kPageSize;
  return storage_[index].get() + (kPageSize - misalignment) % kPageSize;
}

FilterResult LinkFilter::rewrite(platform::InputFile& input, platform::OutputFile& output) {
  // Reads are whole blocks of the file and writes whole pages of it, until
  // the end, so the bytes carried over are whole pages too: with each
  // buffer on a page boundary, every read and write is page-aligned in
  // memory and in the file, which halves the kernel's copying time.
  unsigned char* const first = buffer(0);
  const long count = read_block(input, first + kCarryRoom, block_size_);
  if (count < 0) return FilterResult::kReadFailed;
  const std::size_t read = static_cast<std::size_t>(count);
  Carry carry;
  if (read < block_size_) return rewrite_in_turn(input, output, block_size_, first, read, &carry);
  // A long page: reading, rewriting and writing each take a good part of
  // the time, so each has a thread, and the three overlap. The threads
  // start with this one's signal mask: the signals held back during a page
  // are held back on them too.
  unsigned char* buffers[kFilterBuffers];
  for (std::size_t i = 0; i < kFilterBuffers; ++i) buffers[i] = buffer(i);
  BlockRound round;
  round.hand_on(0, {BlockRound::State::kRead, {first + kCarryRoom, read}, false});
  std::thread reader;
  std::thread rewriter;
  try {
    reader = std::thread(read_blocks, std::ref(input), block_size_, buffers, &round);
    rewriter = std::thread(rewrite_blocks, buffers, &round);
  } catch (const std::system_error&) {
    // Neither has begun: the page goes on here, on this thread alone.
    round.stop();
    if (reader.joinable()) reader.join();
    return rewrite_in_turn(input, output, block_size_, first, read, &carry);
  }
  round.start();
  const FilterResult result = write_blocks(output, &round);
  reader.join();
  rewriter.join();
  return result;
}

FilterResult rewrite_links(platform::InputFile& input, platform::OutputFile& output,
                           std::size_t block_size) {
  LinkFilter filter(block_size);
  return filter.rewrite(input, output);
}

}  // namespace link_rewriter
