// Input and output files in memory, for the fakes, the fuzz targets and the
// benchmarks: the bytes of a string, read in pieces a test decides, and a
// string that writes append to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/folder.h"

namespace testing_support {

/// Reads the bytes of a string.
class MemoryInput : public platform::InputFile {
 public:
  /// How many bytes the next read may return, given how many were asked
  /// for; -1 makes it fail.
  using ReadLimit = std::function<long(std::size_t wanted)>;

  /// A read that `limit` fails gives `failure` as its reason.
  explicit MemoryInput(std::shared_ptr<const std::string> bytes, ReadLimit limit = {},
                       std::string failure = "Input/output error")
      : bytes_(std::move(bytes)), limit_(std::move(limit)), failure_(std::move(failure)) {}

  long read(unsigned char* buffer, std::size_t size) override {
    // The bytes may have been cut short by another writer since the last read.
    std::size_t count = std::min(size, bytes_->size() - std::min(position_, bytes_->size()));
    if (limit_) {
      const long allowed = limit_(size);
      if (allowed < 0) {
        reason_ = failure_;
        return -1;
      }
      count = std::min(count, static_cast<std::size_t>(allowed));
    }
    if (count == 0) return 0;
    std::memcpy(buffer, bytes_->data() + position_, count);
    position_ += count;
    return static_cast<long>(count);
  }

  std::string failure_reason() const override { return reason_; }

  /// The bytes read from: the same object whatever names the file goes by.
  const std::string* bytes() const { return bytes_.get(); }
  /// The bytes still to be read.
  std::string rest() const { return bytes_->substr(std::min(position_, bytes_->size())); }
  /// Makes the next failure_reason() say why a read of this file, made by
  /// another piece (a copy), failed.
  void note_failure() { reason_ = failure_; }

 private:
  std::shared_ptr<const std::string> bytes_;
  ReadLimit limit_;
  std::string failure_;
  std::string reason_;
  std::size_t position_ = 0;
};

/// Appends what is written to a string.
class MemoryOutput : public platform::OutputFile {
 public:
  /// `fails`, when given, tells whether a write (true) or the close (false)
  /// is to fail, each time one is made; `failure` is the reason it gives.
  explicit MemoryOutput(std::shared_ptr<std::string> bytes,
                        std::function<bool(bool is_write)> fails = {},
                        std::string failure = "No space left on device")
      : bytes_(std::move(bytes)), fails_(std::move(fails)), failure_(std::move(failure)) {}

  bool write(const unsigned char* data, std::size_t size) override {
    if (fails_ && fails_(true)) return fail();
    bytes_->append(reinterpret_cast<const char*>(data), size);
    return true;
  }

  bool close() override { return !(fails_ && fails_(false)) || fail(); }

  std::string failure_reason() const override { return reason_; }

  const std::string& bytes() const { return *bytes_; }

 private:
  bool fail() {
    if (reason_.empty()) reason_ = failure_;
    return false;
  }

  std::shared_ptr<std::string> bytes_;
  std::function<bool(bool is_write)> fails_;
  std::string failure_;
  std::string reason_;
};

}  // namespace testing_support
