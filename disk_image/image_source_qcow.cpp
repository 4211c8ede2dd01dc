/*
 * Opens a qcow2 image through libqcow and serves its disk bytes by offset. The header is checked
 * for a backing file before libqcow is given the path; then the file is opened, handed to its
 * owning source, asked for its encryption and last for its media size. That size is stored in the
 * source, which reads through the same libqcow handle until it is destroyed. Failures leave as
 * null or false with a one-line reason.
 */
#include <libqcow.h>

#include <memory>
#include <string>

#include "disk_image/image_source.h"

namespace disk_image {
namespace {

constexpr char kBacked[] =
    " that holds only the changes to another image (its backing file), which is not read: "
    "convert it with ";
constexpr char kBackedEnd[] = ", which reads both";
constexpr char kEncrypted[] = " that is encrypted, which is not read";
constexpr char kLibraryFailed[] = "libqcow cannot read it";

/// What libqcow says of `error`, which is freed.
std::string qcow_error(libqcow_error_t** error) {
  char text[512] = {};
  std::string said = *error != nullptr && libqcow_error_sprint(*error, text, sizeof text) > 0
                         ? text
                         : kLibraryFailed;
  // Freed only now, since said already holds its own copy of the text.
  libqcow_error_free(error);
  while (!said.empty() && (said.back() == '\n' || said.back() == '.')) said.pop_back();
  // Keeps the last line of a longer message. The closing newlines had to go first, or rfind would
  // stop at one of them and leave nothing: "a\nb.\n" becomes "b".
  const std::size_t line = said.rfind('\n');
  return line == std::string::npos ? said : said.substr(line + 1);
}

/// A qcow2 image, read through libqcow where The Sleuth Kit asks.
class QcowSource : public ImageSource {
 public:
  // Takes over a file that is already open; the destructor closes it and then frees it.
  explicit QcowSource(libqcow_file_t* file) : file_(file) {}
  ~QcowSource() override {
    libqcow_file_close(file_, nullptr);
    libqcow_file_free(&file_, nullptr);
  }

  std::uint64_t size() const override { return size_; }
  void set_size(std::uint64_t size) { size_ = size; }

  bool read(std::uint64_t offset, unsigned char* bytes, std::size_t length,
            std::string* reason) override {
    // A read may give fewer bytes than asked, so all three move on together: 4096 asked and 1024
    // got leaves 3072 to read, 1024 further on.
    while (length > 0) {
      libqcow_error_t* error = nullptr;
      const ssize_t got = libqcow_file_read_buffer_at_offset(file_, bytes, length,
                                                             static_cast<off64_t>(offset), &error);
      // Zero counts as a failure too, as it would otherwise keep the loop running for ever.
      if (got <= 0) {
        *reason = got < 0 ? qcow_error(&error) : "the image ends before its size";
        return false;
      }
      bytes += got;
      offset += static_cast<std::uint64_t>(got);
      length -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  libqcow_file_t* file_;
  // Stays 0 until open_qcow sets it.
  std::uint64_t size_ = 0;
};

std::uint64_t be64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  // The first byte is the most significant: seven zero bytes and then 5 give 5, while a 1 in the
  // seventh gives 256.
  for (int i = 0; i < 8; ++i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

bool reads_qcow() { return true; }

std::unique_ptr<ImageSource> open_qcow(const std::string& path, const unsigned char* head,
                                       std::size_t size, std::string* reason) {
  // The header names the image it holds the changes to (its backing file)
  // by the offset of that name; libqcow would read the unchanged clusters
  // as zeros.
  if (size >= 16 && be64(head + 8) != 0) {
    *reason = describe_image(ImageKind::kQcow) + kBacked +
              conversion_command(ImageKind::kQcow, path) + kBackedEnd;
    return nullptr;
  }
  libqcow_file_t* file = nullptr;
  libqcow_error_t* error = nullptr;
  if (libqcow_file_initialize(&file, &error) != 1) {
    *reason = qcow_error(&error);
    return nullptr;
  }
  if (libqcow_file_open(file, path.c_str(), LIBQCOW_OPEN_READ, &error) != 1) {
    *reason = describe_image(ImageKind::kQcow) + ": " + qcow_error(&error);
    // No source owns the handle yet, so it is freed by hand here.
    libqcow_file_free(&file, nullptr);
    return nullptr;
  }
  // The source owns the file from here, closing it on every way out.
  auto source = std::make_unique<QcowSource>(file);
  uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
  if (libqcow_file_get_encryption_method(file, &method, &error) != 1) libqcow_error_free(&error);
  if (method != LIBQCOW_ENCRYPTION_METHOD_NONE) {
    *reason = describe_image(ImageKind::kQcow) + kEncrypted;
    return nullptr;
  }
  size64_t media = 0;
  if (libqcow_file_get_media_size(file, &media, &error) != 1) {
    *reason = describe_image(ImageKind::kQcow) + ": " + qcow_error(&error);
    return nullptr;
  }
  source->set_size(media);
  return source;
}

}  // namespace disk_image
