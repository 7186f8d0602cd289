#include "options_store/options_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "options_store/inner_file.h"
#include "options_store/opened_target.h"
#include "options_store/read_at.h"
#include "options_store/retry.h"
#include "texts/ascii.h"

namespace zaruz {
namespace {

constexpr std::string_view TARGET_NAME = TARGET_FILE_NAME;
constexpr mode_t ANY_WRITE_PERMISSION = S_IWUSR | S_IWGRP | S_IWOTH;

// The first case variant of "vz.exe" in byte order, so that the choice never
// depends on the order in which the folder lists its entries.
struct CaseVariantSearch {
  std::array<char, sizeof(TARGET_FILE_NAME)> best{};
  bool found = false;
};

// Any kind of entry: a link named so is followed by the open, as a link given is.
bool consider_entry(void* context, const char* name, FileApi::EntryKind /*kind*/) {
  auto& search = *static_cast<CaseVariantSearch*>(context);
  if (!equal_ignoring_ascii_case(name, TARGET_NAME)) return true;
  if (search.found && std::strcmp(name, search.best.data()) >= 0) return true;
  std::memcpy(search.best.data(), name, sizeof(TARGET_FILE_NAME));
  search.found = true;
  return true;
}

// "IMAGE::INNER" is taken apart only when the whole path names nothing.
bool may_name_inner_file(const LoadResult& direct) {
  return direct.status == LoadStatus::not_opened && (direct.error == ENOENT || direct.error == ENOTDIR);
}

bool is_folder(const LoadResult& opened) { return opened.status == LoadStatus::not_opened && opened.error == EISDIR; }

}  // namespace

bool OptionsStore::set_target_path(std::string_view folder, std::string_view name) {
  if (!target_path_.set(folder, name)) return false;
  shown_.clear();
  shown_.append(target_path_.view());
  return true;
}

// `folder` is null for the current folder. Loaded when a variant was found, and
// then the target path names it.
LoadResult OptionsStore::find_case_variant(const char* folder) {
  CaseVariantSearch search;
  if (!files_.list_directory(folder == nullptr ? "." : folder, consider_entry, &search))
    return load_failure(LoadStatus::folder_not_read, errno);
  if (!search.found) return load_failure(LoadStatus::no_file_in_folder, ENOENT);
  if (!set_target_path(folder == nullptr ? "" : folder, search.best.data()))
    return load_failure(LoadStatus::path_too_long);
  return LOADED;
}

// Loaded when the search found one file, and then the target path names it.
LoadResult OptionsStore::find_below(const char* folder) {
  if (!search_below(files_, folder, below_)) return load_failure(LoadStatus::search_stopped);
  if (below_.total == 0) return load_failure(LoadStatus::no_file_in_folder, ENOENT);
  if (below_.total > 1) return load_failure(LoadStatus::several_in_folder);
  if (!set_target_path(below_.paths[0].view(), {})) return load_failure(LoadStatus::path_too_long);
  return LOADED;
}

// Both lock families, so that a program locking with either one sees ours and stops
// ours: flock, and an open-file-description write lock over the whole file (POSIX
// record locks and those of emulators and virtual machine monitors conflict with
// it). Both belong to the open file, so they last until it is closed. The locks are
// advisory and only keep editors apart; a file system that cannot lock at all
// (ENOLCK, EOPNOTSUPP or EINVAL on some network mounts) must not make the file
// uneditable, so only a lock that another program holds refuses it. False then.
bool OptionsStore::lock_target(int fd) {
  if (files_.flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
  struct flock whole_file {};
  whole_file.l_type = F_WRLCK;
  whole_file.l_whence = SEEK_SET;
  whole_file.l_start = 0;
  whole_file.l_len = 0;
  return !(files_.fcntl_lock(fd, F_OFD_SETLK, &whole_file) != 0 && (errno == EAGAIN || errno == EACCES));
}

// Why the open with `error` failed. Only a look after the open tells a file marked
// read-only from one that this user may not write for other reasons, and a socket
// from a missing device.
LoadResult OptionsStore::failed_open(bool writing, int error) {
  struct stat status {};
  if (error == EISDIR || files_.stat(target_path_.c_str(), &status) != 0)
    return load_failure(LoadStatus::not_opened, error);
  // A folder that this user may enter but not list opens with EACCES for reading.
  if (S_ISDIR(status.st_mode)) return load_failure(LoadStatus::not_opened, EISDIR);
  if (S_ISBLK(status.st_mode)) {
    if (error == EBUSY) return load_failure(LoadStatus::in_use, EBUSY);
    if (error == EACCES || error == EPERM) return load_failure(LoadStatus::device_not_permitted, error);
    return load_failure(LoadStatus::not_opened, error);
  }
  if (!S_ISREG(status.st_mode)) return load_failure(LoadStatus::not_regular);
  if (writing && (error == EACCES || error == EPERM) && (status.st_mode & ANY_WRITE_PERMISSION) == 0) {
    return load_failure(LoadStatus::read_only);
  }
  return load_failure(LoadStatus::not_opened, error);
}

// A device that cannot tell is left to its write to refuse.
bool OptionsStore::write_protected(int fd) {
  int read_only = 0;
  return files_.block_device_read_only(fd, &read_only) == 0 && read_only != 0;
}

LoadResult OptionsStore::open_target(Access access, int& fd) {
  const bool writing = access == Access::read_write;
  // O_EXCL without O_CREAT claims a block device as a mount does, so that a mounted
  // volume or a device that another program claimed opens with EBUSY; Linux ignores
  // it for every other kind of file. Looking claims nothing, and works on a device
  // that is held.
  const int mode = writing ? O_RDWR | O_EXCL : O_RDONLY;
  fd = files_.open(target_path_.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failed_open(writing, errno);
  struct stat opened {};
  std::uint64_t length = 0;
  LoadResult result = LOADED;
  if (files_.fstat(fd, &opened) != 0) {
    result = load_failure(LoadStatus::not_opened, errno);
  } else if (S_ISDIR(opened.st_mode)) {
    result = load_failure(LoadStatus::not_opened, EISDIR);
  } else if (!S_ISREG(opened.st_mode) && !S_ISBLK(opened.st_mode)) {
    result = load_failure(LoadStatus::not_regular);
  } else if (writing && (opened.st_mode & ANY_WRITE_PERMISSION) == 0) {
    // Root could write it, but a file marked read-only is kept so for everyone; so is
    // a device node without a write bit, which no disk's node is (brw-rw----).
    result = load_failure(LoadStatus::read_only);
  } else if (writing && S_ISBLK(opened.st_mode) && write_protected(fd)) {
    // It opens for writing all the same, and would refuse only the save's write.
    result = load_failure(LoadStatus::read_only, EROFS);
  } else {
    const int flags = FdChannel::length_of(files_, fd, opened, length) ? files_.fcntl(fd, F_GETFL, 0) : -1;
    if (flags < 0 || files_.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
      result = load_failure(LoadStatus::not_opened, errno);
  }
  if (result.status == LoadStatus::loaded && writing && !lock_target(fd)) {
    result = load_failure(LoadStatus::in_use, EWOULDBLOCK);
  }
  if (result.status != LoadStatus::loaded) {
    files_.close(fd);
    fd = -1;
    return result;
  }
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
  block_device_ = S_ISBLK(opened.st_mode);
  rdev_ = opened.st_rdev;
  size_ = length;
  return result;
}

void OptionsStore::forget_window(int fd) {
  stop_serving();
  files_.close(fd);
  window_ = {};
  as_read_ = window_.data;
  layout_ = {};
}

LoadResult OptionsStore::read_target(int fd, const char* inner, Access access) {
  fd_channel_.attach(fd);
  channel_ = &fd_channel_;
  chain_work_.reset();
  TargetContents contents{window_.data, layout_, shown_, found_, sharer_, elsewhere_, channel_, size_};
  const LoadResult read =
      read_opened_target({files_, fd, fd_channel_, size_, inner, access, target_path_, server_, chain_work_}, contents);
  // The save's looks must see the disk as it is then.
  channel_->drop_read_ahead();
  if (!read.loaded()) {
    forget_window(fd);
    return read;
  }
  window_.target_handle = fd;
  window_.bytes_read = static_cast<std::uint16_t>(layout_.map.head_bytes);
  as_read_ = window_.data;
  return read;
}

LoadResult OptionsStore::load_inner_path(std::string_view image, const char* inner, Access access) {
  if (!set_target_path(image, {})) return load_failure(LoadStatus::path_too_long);
  int fd = -1;
  const LoadResult opened = open_target(access, fd);
  return opened.loaded() ? read_target(fd, inner, access) : opened;
}

// `folder` is null for the current folder.
LoadResult OptionsStore::load_in_folder(const char* folder, Access access) {
  const std::string_view folder_text = folder == nullptr ? "" : folder;
  if (!set_target_path(folder_text, TARGET_NAME)) return load_failure(LoadStatus::path_too_long);
  int fd = -1;
  LoadResult in_folder = open_target(access, fd);
  if (in_folder.status == LoadStatus::not_opened && in_folder.error == ENOENT) {
    LoadResult variant = find_case_variant(folder);
    if (variant.status == LoadStatus::no_file_in_folder) variant = find_below(folder);
    if (!variant.loaded()) {
      set_target_path(folder_text, TARGET_NAME);
      return variant;
    }
    in_folder = open_target(access, fd);
  }
  if (is_folder(in_folder)) return load_failure(LoadStatus::not_regular);
  return in_folder.loaded() ? read_target(fd, nullptr, access) : in_folder;
}

LoadResult OptionsStore::load_path(const char* path, Access access) {
  if (!set_target_path(path, {})) return load_failure(LoadStatus::path_too_long);
  int fd = -1;
  const LoadResult direct = open_target(access, fd);
  if (may_name_inner_file(direct)) {
    if (const std::optional<InnerPath> split = split_inner_path(path))
      return load_inner_path(split->image, split->inner.data(), access);
  }
  if (is_folder(direct)) return load_in_folder(path, access);
  return direct.loaded() ? read_target(fd, nullptr, access) : direct;
}

LoadResult OptionsStore::load_target(const char* path, Access access) {
  return path == nullptr ? load_in_folder(nullptr, access) : load_path(path, access);
}

bool OptionsStore::find_options_block() {
  const auto& data = window_.data;
  const std::size_t positions = WINDOW_SIZE - OPTIONS_SIGNATURE.size();
  for (std::size_t p = 0; p < positions; ++p) {
    if (!std::equal(OPTIONS_SIGNATURE.begin(), OPTIONS_SIGNATURE.end(),
                    data.begin() + static_cast<std::ptrdiff_t>(p))) {
      continue;
    }
    const std::size_t block = p + OPTIONS_SIGNATURE.size();
    if (block + OPTIONS_BLOCK_SIZE > window_.bytes_read) return false;
    window_.block_offset = static_cast<std::uint16_t>(block);
    return true;
  }
  return false;
}

bool OptionsStore::changed() const {
  const auto block = static_cast<std::ptrdiff_t>(window_.block_offset);
  return !std::equal(window_.data.begin() + block, window_.data.begin() + block + OPTIONS_BLOCK_SIZE,
                     as_read_.begin() + block);
}

// `replaced` when the name leads elsewhere or nowhere or the file lost its last
// name, `resized` when its length is no longer the one read; `failed` with `error`
// when a call of the check itself failed. A block device is the device behind the
// name, whichever node leads to it.
OptionsStore::FileCheck OptionsStore::check_identity(int& error) {
  struct stat by_name {};
  struct stat by_handle {};
  if (files_.stat(target_path_.c_str(), &by_name) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileCheck::replaced;
    error = errno;
    return FileCheck::failed;
  }
  if (files_.fstat(window_.target_handle, &by_handle) != 0) {
    error = errno;
    return FileCheck::failed;
  }
  const bool same = block_device_ ? S_ISBLK(by_name.st_mode) && by_name.st_rdev == rdev_
                                  : by_name.st_dev == device_ && by_name.st_ino == inode_ && by_handle.st_nlink != 0;
  if (!same) return FileCheck::replaced;
  return check_length(error);
}

OptionsStore::FileCheck OptionsStore::check_length(int& error) {
  std::uint64_t length = 0;
  if (channel_->data_length(length) != 0) {
    error = errno;
    return FileCheck::failed;
  }
  return length == size_ ? FileCheck::same : FileCheck::resized;
}

// Whether the file holds `expected` at offset `at`, read through the open handle:
// `rewritten` when it holds other bytes, `resized` when it ends before them.
OptionsStore::FileCheck OptionsStore::check_bytes(std::span<const std::uint8_t> expected, std::uint64_t at,
                                                  int& error) {
  std::array<std::uint8_t, WINDOW_SIZE> on_disk{};
  const ssize_t total = read_at(*channel_, std::span(on_disk).first(expected.size()), at);
  if (total < 0) {
    error = errno;
    return FileCheck::failed;
  }
  if (static_cast<std::size_t>(total) < expected.size()) return FileCheck::resized;
  return std::equal(expected.begin(), expected.end(), on_disk.begin()) ? FileCheck::same : FileCheck::rewritten;
}

// Whether the file still holds the window's bytes [from, from + length) of `window`
// where the layout puts them.
OptionsStore::FileCheck OptionsStore::check_window(std::span<const std::uint8_t> window, std::size_t from,
                                                   std::size_t length, int& error) {
  FileRanges ranges;
  const std::size_t count = file_ranges(layout_.map, from, length, ranges);
  for (std::size_t i = 0; i < count; ++i) {
    const FileRange& range = ranges[i];
    const FileCheck check = check_bytes(window.subspan(range.head_offset, range.length), range.offset, error);
    if (check != FileCheck::same) return check;
  }
  return FileCheck::same;
}

// Each guard is read in one call and compared whole.
OptionsStore::FileCheck OptionsStore::check_guards(TargetLayout::GuardKind kind, int& error) {
  for (std::size_t i = 0; i < layout_.guard_count; ++i) {
    const TargetLayout::Guard& guard = layout_.guards[i];
    if (guard.kind != kind) continue;
    const FileCheck check = check_bytes(guard.expected(), guard.offset, error);
    if (check != FileCheck::same) return check;
  }
  return FileCheck::same;
}

// After fsync, a guard that changed tells that the record may no longer be the
// inner file's: its entry first, which its size is part of, then its clusters.
SaveVerdict OptionsStore::check_guards_after_flush(int& error) {
  const struct {
    TargetLayout::GuardKind kind;
    SaveVerdict verdict;
  } checks[] = {{TargetLayout::GuardKind::directory_entry, SaveVerdict::entry_changed},
                {TargetLayout::GuardKind::cluster_chain, SaveVerdict::chain_changed}};
  for (const auto& check : checks) {
    const FileCheck guard = check_guards(check.kind, error);
    if (guard == FileCheck::failed) return SaveVerdict::failed;
    if (guard != FileCheck::same) return check.verdict;
  }
  return SaveVerdict::saved;
}

bool OptionsStore::write_range(const std::uint8_t* bytes, const FileRange& range, std::size_t& written) {
  std::size_t done = 0;
  while (done < range.length) {
    const ssize_t count = retry_on_eintr(
        [&] { return channel_->pwrite(bytes + range.head_offset + done, range.length - done, range.offset + done); });
    if (count < 0) return false;
    if (count == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(count);
    written += static_cast<std::size_t>(count);
  }
  return true;
}

// Only the block's bytes are written, so a change that another program made to the
// rest of the file in the meantime survives.
bool OptionsStore::write_block(const std::uint8_t* bytes, std::size_t& written) {
  written = 0;
  FileRanges ranges;
  const std::size_t count = file_ranges(layout_.map, window_.block_offset, OPTIONS_BLOCK_SIZE, ranges);
  for (std::size_t i = 0; i < count; ++i) {
    if (!write_range(bytes, ranges[i], written)) return false;
  }
  return true;
}

RestoreStatus OptionsStore::put_block_back() {
  std::size_t written = 0;
  if (!write_block(as_read_.data(), written)) return RestoreStatus::not_restored;
  return channel_->flush() == 0 ? RestoreStatus::restored : RestoreStatus::not_restored;
}

// That the file is still the one read, right before the write.
OptionsStore::FileCheck OptionsStore::check_before_write(int& error) {
  FileCheck before = check_identity(error);
  if (before == FileCheck::same) before = check_window(as_read_, 0, window_.bytes_read, error);
  if (before == FileCheck::same) before = check_guards(TargetLayout::GuardKind::directory_entry, error);
  if (before == FileCheck::same) before = check_guards(TargetLayout::GuardKind::cluster_chain, error);
  if (before != FileCheck::same) return before;
  // The look at the bytes takes a while; a file cut or grown meanwhile would take
  // the write at the block's offset as a hole to fill or bytes to keep.
  return check_length(error);
}

// Another program may have renamed, unlinked, cut or written into the file while the
// options were on their way to the disk. Then what is there is no longer what was
// written, and putting the old bytes back would only add a third version.
SaveResult OptionsStore::verify_after_flush() {
  int error = 0;
  FileCheck after = check_identity(error);
  if (after == FileCheck::same) after = check_window(window_.data, window_.block_offset, OPTIONS_BLOCK_SIZE, error);
  SaveVerdict verdict = SaveVerdict::saved;
  switch (after) {
    case FileCheck::same:
      verdict = check_guards_after_flush(error);
      break;
    case FileCheck::replaced:
      verdict = SaveVerdict::replaced;
      break;
    case FileCheck::resized:
      verdict = SaveVerdict::resized;
      break;
    case FileCheck::rewritten:
      verdict = SaveVerdict::overwritten;
      break;
    case FileCheck::failed:
      verdict = SaveVerdict::failed;
      break;
  }
  if (verdict == SaveVerdict::failed) return {SaveStep::verify, SaveVerdict::failed, error, put_block_back()};
  return {SaveStep::verify, verdict, 0, RestoreStatus::not_needed};
}

SaveResult OptionsStore::save_target() {
  if (!changed()) return {SaveStep::not_started, SaveVerdict::saved, 0, RestoreStatus::not_needed};
  int error = 0;
  const FileCheck before = check_before_write(error);
  if (before == FileCheck::failed) return {SaveStep::check, SaveVerdict::failed, error, RestoreStatus::not_needed};
  if (before != FileCheck::same) return {SaveStep::check, SaveVerdict::changed, 0, RestoreStatus::not_needed};

  std::size_t written = 0;
  if (!write_block(window_.data.data(), written)) {
    error = errno;
    return {SaveStep::write, SaveVerdict::failed, error, written == 0 ? RestoreStatus::not_needed : put_block_back()};
  }
  if (channel_->flush() != 0) {
    error = errno;
    return {SaveStep::flush, SaveVerdict::failed, error, put_block_back()};
  }
  SaveResult saved = verify_after_flush();
  if (!saved.saved()) return saved;
  const int fd = window_.target_handle;
  window_.target_handle = -1;
  stop_serving();
  // The options are on the disk by now: a failing close does not undo the save.
  if (files_.close(fd) != 0) saved.close_error = errno;
  return saved;
}

void OptionsStore::stop_serving() {
  server_.stop();
  channel_ = &fd_channel_;
}

void OptionsStore::close_target() {
  if (window_.target_handle < 0) return;
  stop_serving();
  files_.close(window_.target_handle);
  window_.target_handle = -1;
}

}  // namespace zaruz
