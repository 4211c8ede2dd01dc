// Work on a sequence of items done by worker threads and handed back in the
// sequence's order: the run's pages are read and rewritten by several
// workers while its own thread writes them, one after the other, in the
// order of their paths. Workers stay at most a few items ahead of the one
// handed back last, so that only those few results are held at a time, and,
// when the items say what they cost, within a budget of bytes: the archive's
// records, which may each hold a MiB, are counted in bytes.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/console.h"

namespace tree_export {

using platform::ThreadStarter;

/// How many workers to give `items` items: one fewer than the processors,
/// at most `most` and never more than items; none on a machine of one
/// processor, where the thread that hands the results back does the work.
inline unsigned worker_count(std::size_t items, unsigned most) {
  const unsigned processors = std::thread::hardware_concurrency();
  if (processors <= 1) return 0;
  return static_cast<unsigned>(std::min<std::size_t>({processors - 1, most, items}));
}

/// What an item's result holds at most, in bytes, told before it is begun.
using ItemCost = std::function<std::size_t(std::size_t item)>;

/// Items 0 to count - 1 worked on by `threads` workers, `work(i, w,
/// &result)` for each, w being the worker's number (0 to threads - 1), their
/// results handed back by next() in the items' order. With no threads,
/// next() does the work itself, as worker 0. `work` is called from several
/// threads at once and must only read what they share, and what is its
/// worker's own. At most `ahead` items are begun and not yet handed back;
/// with a `cost`, an item is begun only while the costs of those, its own
/// included, stay within `budget` (the next item to hand back is begun
/// whatever its cost), so that the results held at a time, beside the one
/// the caller has, take at most `budget` bytes.
template <typename Result>
class OrderedWork {
 public:
  OrderedWork(std::size_t count, unsigned threads, std::size_t ahead,
              std::function<void(std::size_t, unsigned, Result*)> work, const ThreadStarter& start,
              ItemCost cost = nullptr, std::size_t budget = 0)
      : count_(count),
        work_(std::move(work)),
        cost_(std::move(cost)),
        budget_(budget),
        slots_(threads == 0 ? 0 : std::max<std::size_t>(ahead, 1)) {
    for (unsigned n = 0; n < threads; ++n) workers_.push_back(start([this, n] { work_on(n); }));
  }

  /// Lets the workers finish the item each is on, and waits for them.
  ~OrderedWork() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  /// The result of the next item; waits for it. Call it at most count times.
  Result next() {
    Result result;
    if (workers_.empty()) {
      work_(handed_++, 0, &result);
      return result;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[handed_ % slots_.size()];
    done_.wait(lock, [&] { return slot.ready; });
    result = std::move(slot.result);
    slot.ready = false;
    in_flight_ -= slot.cost;
    ++handed_;
    // Idle workers are woken once the items ahead have fallen to half the
    // window, not at every item: each wake costs the system more than a
    // small item's work. A woken worker wakes the next while room is left.
    const bool wake = idle_ > 0 && claimed_ - handed_ <= slots_.size() / 2;
    lock.unlock();
    if (wake) room_.notify_one();
    return result;
  }

 private:
  struct Slot {
    Result result;
    bool ready = false;
    std::size_t cost = 0;  ///< of the item in it, counted in in_flight_ until handed back
  };

  /// Whether the next item may be begun: few enough ahead, within budget.
  bool room_for_next() const {
    if (claimed_ >= handed_ + slots_.size()) return false;
    if (!cost_ || claimed_ == handed_) return true;
    const std::size_t cost = cost_(claimed_);
    return in_flight_ <= budget_ && cost <= budget_ - in_flight_;
  }

  /// One worker: claims the next item while it is few enough ahead.
  void work_on(unsigned worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      room_.wait(lock, [&] { return stopping_ || claimed_ == count_ || room_for_next(); });
      --idle_;
      if (stopping_ || claimed_ == count_) return;
      const std::size_t item = claimed_++;
      const std::size_t cost = cost_ ? cost_(item) : 0;
      slots_[item % slots_.size()].cost = cost;
      in_flight_ += cost;
      if (idle_ > 0 && (claimed_ == count_ || room_for_next())) room_.notify_one();
      lock.unlock();
      Result result;
      work_(item, worker, &result);
      lock.lock();
      Slot& slot = slots_[item % slots_.size()];
      slot.result = std::move(result);
      slot.ready = true;
      // Only the item handed back next is waited for.
      if (item == handed_) done_.notify_one();
    }
  }

  const std::size_t count_;
  const std::function<void(std::size_t, unsigned, Result*)> work_;
  const ItemCost cost_;
  const std::size_t budget_;
  std::vector<Slot> slots_;  ///< item i's result waits in slot i % size
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable room_;  ///< an item may be claimed, or the work ends
  std::condition_variable done_;  ///< a result is ready
  std::size_t claimed_ = 0;       ///< items given to a worker so far
  std::size_t handed_ = 0;        ///< results handed back so far
  std::size_t in_flight_ = 0;     ///< the costs of the items begun and not handed back
  unsigned idle_ = 0;             ///< workers waiting for room
  bool stopping_ = false;
};

}  // namespace tree_export
