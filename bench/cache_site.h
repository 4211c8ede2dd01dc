// The generated cache that every cachetree figure is measured on: the cache
// of a browser that visited a made-up town's web sites, its pages, images and
// downloads in folders a few levels deep. The same count always gives the
// same cache, byte for byte.
//
// About three in five documents are pages of 1990s HTML (tables, lists,
// images, comments, scripts, upper-case tags, unquoted values), each full of
// links: relative ones within its folder and up and down the tree, paths from
// the root, absolute addresses of the town's three hosts, queries, fragments,
// links to documents the cache does not hold and to other sites, mailto: and
// javascript: links. The others are images (GIF, JPEG), PDF documents, zip
// archives, MIDI tunes and plain text, their bytes random behind the right
// magic numbers, so that they do not deflate, as real ones do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

/// What a cached document is.
enum class DocumentKind { kPage, kGif, kJpeg, kPdf, kZip, kMidi, kText };

/// How large the cache files are.
enum class FileSizes {
  kRealistic,  ///< pages of 2 to 50 KiB, images and downloads of 0.5 to 128 KiB
  kSmall,      ///< pages of 0.5 to 2 KiB, other files of 64 bytes to 1 KiB
};

/// One document of the cache.
struct SiteDocument {
  std::string address;  ///< as the index holds it
  std::string name;     ///< the address's last part: file name and query; "" for a folder
  DocumentKind kind;
  std::uint32_t folder;  ///< index in the site's folders
  std::size_t size;      ///< bytes of its cache file
};

/// The text of the index's first line, CR LF included.
extern const char kIndexHeader[];

/// The cache of `documents` documents, planned at once; the bytes of each
/// file are made when asked for.
class CacheSite {
 public:
  CacheSite(std::size_t documents, FileSizes sizes);

  /// How many documents the cache holds.
  std::size_t size() const { return documents_.size(); }
  /// Document `n`, numbered in index order from 0.
  const SiteDocument& document(std::size_t n) const { return documents_[n]; }
  /// The name of its cache file, as "C000001.HTM" for document 0; the
  /// index reader needs seven characters before the dot, so a cache holds
  /// at most 999,999 documents.
  std::string cache_file_name(std::size_t n) const;
  /// Its record of the index, CR LF included.
  std::string index_line(std::size_t n) const;
  /// The bytes of its cache file, document(n).size of them.
  std::string contents(std::size_t n) const;

 private:
  /// A folder of one host: "" for the host's root, else names ending in '/'.
  struct Folder {
    std::uint32_t host;
    std::string path;
  };
  class Writer;

  FileSizes sizes_;
  std::vector<Folder> folders_;
  std::vector<SiteDocument> documents_;
  std::vector<std::vector<std::uint32_t>> pages_of_folder_;
  std::vector<std::vector<std::uint32_t>> pages_of_host_;
  std::vector<std::vector<std::uint32_t>> images_of_host_;
  std::vector<std::uint32_t> downloads_;
};

}  // namespace bench
