// Writes the links that the reference test has Node's URL class resolve:
//   relative_reference_pairs FILE
// Each line is "from TAB to TAB reference": 4,000 pairs of files that a
// layout of generated documents placed, then 4,000 pairs of paths whose
// names hold every byte a link could trip on (UTF-8, as file names on every
// system are).
#include <cstdio>
#include <string>

#include "tests/support/tree_layout_generator.h"
#include "tree_export/tree_layout.h"

namespace {

bool write_pair(std::FILE* out, const std::string& from, const std::string& to) {
  std::string line = from + "\t" + to + "\t";
  tree_export::append_relative_reference(from, to, &line);
  line += "\n";
  return std::fwrite(line.data(), 1, line.size(), out) == line.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: relative_reference_pairs FILE\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const auto documents = tree_export::generate_documents(3, 3000);
  tree_export::TreeLayout layout;
  for (const auto& document : documents) layout.add(document.address, document.type);
  std::vector<std::string> paths(documents.size());
  layout.place_all([&](std::size_t n, std::string_view path) { paths[n] = path; });
  tree_export::Sequence sequence(5);
  bool written = true;
  for (int i = 0; i < 4000; ++i) {
    written &= write_pair(out, paths[sequence.below(documents.size())],
                          paths[sequence.below(documents.size())]);
  }
  for (int i = 0; i < 4000; ++i) {
    const std::string from = tree_export::generate_link_path(&sequence, true);
    const std::string to =
        sequence.chance(50)
            ? from.substr(0, from.rfind('/') + 1) + tree_export::generate_link_path(&sequence, true)
            : tree_export::generate_link_path(&sequence, true);
    written &= write_pair(out, from, to);
  }
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
