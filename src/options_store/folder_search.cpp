/*
 * Walks a folder tree depth first and keeps the matching paths that sort lowest. The folder
 * listing calls back into the search for each entry, which records a file or lists a folder in
 * turn, so all levels share one path buffer, one depth and one entry count. Once the entry budget
 * is spent, a stop flag ends each listing still open.
 */
#include "options_store/folder_search.h"

#include <cstring>
#include <string_view>

#include "options_store/options_store.h"
#include "texts/ascii.h"

namespace zaruz {
namespace {

// One folder at a time, a visit entering each folder below as its entry comes, so
// that the path grows and shrinks in one buffer and the recursion is at most
// FOLDER_SEARCH_DEPTH deep.
class Search {
 public:
  Search(FileApi& files, FolderFindings& found) : files_(files), found_(found) {}

  bool run(std::string_view folder) {
    if (folder.size() >= path_.size()) return true;
    // A null folder arrives as a view with a null data pointer, which memcpy must not be given
    // even for zero bytes.
    if (!folder.empty()) std::memcpy(path_.data(), folder.data(), folder.size());
    end_at(folder.size());
    files_.list_directory(length_ == 0 ? "." : path_.data(), visit, this);
    return !stopped_;
  }

 private:
  static bool visit(void* context, const char* name, FileApi::EntryKind kind) {
    return static_cast<Search*>(context)->consider(name, kind);
  }

  bool consider(std::string_view name, FileApi::EntryKind kind) {
    if (name == "." || name == "..") return true;
    if (++entries_ > FOLDER_SEARCH_ENTRIES) {
      stopped_ = true;
      return false;
    }
    if (kind == FileApi::EntryKind::regular && equal_ignoring_ascii_case(name, TARGET_FILE_NAME)) {
      record(name);
    } else if (kind == FileApi::EntryKind::folder && depth_ < FOLDER_SEARCH_DEPTH) {
      enter(name);
    }
    // A stop inside a folder just entered has to end this listing too.
    return !stopped_;
  }

  void enter(std::string_view name) {
    const std::size_t kept = length_;
    const bool separator = length_ > 0 && path_[length_ - 1] != '/';
    const std::size_t grown = length_ + (separator ? 1 : 0) + name.size();
    // An equal length is refused as well, since end_at needs one more byte for the terminator.
    if (grown >= path_.size()) return;
    if (separator) path_[length_] = '/';
    std::memcpy(path_.data() + grown - name.size(), name.data(), name.size());
    end_at(grown);
    ++depth_;
    // One that cannot be read is passed over, as one without the file would be.
    files_.list_directory(path_.data(), visit, this);
    --depth_;
    // Cuts the path back to this folder, so that the next entry is not joined to the one just
    // left.
    end_at(kept);
  }

  void record(std::string_view name) {
    TargetPath path;
    if (!path.set(std::string_view(path_.data(), length_), name)) return;
    ++found_.total;
    // Insertion into a sorted list: with b and d kept, c moves `at` from 2 to 1, d shifts to slot
    // 2 and c takes slot 1. When the list is full, the last path drops out.
    std::size_t at = found_.count;
    while (at > 0 && path.view() < found_.paths[at - 1].view()) --at;
    if (at == MAX_MATCHES) return;
    const std::size_t last = found_.count < MAX_MATCHES ? found_.count : MAX_MATCHES - 1;
    for (std::size_t i = last; i > at; --i) found_.paths[i] = found_.paths[i - 1];
    found_.paths[at] = path;
    if (found_.count < MAX_MATCHES) ++found_.count;
  }

  void end_at(std::size_t length) {
    length_ = length;
    path_[length_] = '\0';
  }

  FileApi& files_;
  FolderFindings& found_;
  std::array<char, TARGET_PATH_CAPACITY> path_{};
  std::size_t length_ = 0;
  std::size_t depth_ = 0;
  std::uint32_t entries_ = 0;
  bool stopped_ = false;
};

}  // namespace

bool search_below(FileApi& files, const char* folder, FolderFindings& found) {
  found.count = 0;
  found.total = 0;
  Search search(files, found);
  return search.run(folder == nullptr ? std::string_view() : std::string_view(folder));
}

}  // namespace zaruz
