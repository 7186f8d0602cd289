#include "options_store/options_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zaruz {
namespace {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equal_ignoring_ascii_case(const char* name, const char* wanted) {
  for (; *name != '\0' && *wanted != '\0'; ++name, ++wanted) {
    if (ascii_lower(*name) != *wanted) return false;
  }
  return *name == *wanted;
}

struct CaseVariantSearch {
  std::array<char, sizeof(TARGET_FILE_NAME)>* best;
  bool found;
};

void consider_entry(void* context, const char* name) {
  auto& search = *static_cast<CaseVariantSearch*>(context);
  if (!equal_ignoring_ascii_case(name, TARGET_FILE_NAME)) return;
  if (search.found && std::strcmp(name, search.best->data()) >= 0) return;
  std::memcpy(search.best->data(), name, sizeof(TARGET_FILE_NAME));
  search.found = true;
}

}  // namespace

bool OptionsStore::resolve_target_name() {
  struct stat status {};
  std::memcpy(target_name_.data(), TARGET_FILE_NAME, sizeof(TARGET_FILE_NAME));
  if (files_.lstat(TARGET_FILE_NAME, &status) == 0) return true;
  CaseVariantSearch search{&target_name_, false};
  return files_.list_current_directory(consider_entry, &search) && search.found;
}

LoadResult OptionsStore::load_target() {
  if (!resolve_target_name()) return {LoadStatus::not_opened, ENOENT};
  // Checking the kind before opening keeps a FIFO or a device from ever being opened.
  struct stat before {};
  if (files_.stat(target_name_.data(), &before) != 0) return {LoadStatus::not_opened, errno};
  if (!S_ISREG(before.st_mode)) return {LoadStatus::not_opened, EINVAL};

  const int fd = files_.open(target_name_.data(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {LoadStatus::not_opened, errno};
  struct stat opened {};
  if (files_.fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    const int error = errno;
    files_.close(fd);
    return {LoadStatus::not_opened, error == 0 ? EINVAL : error};
  }
  // The lock is advisory and only keeps two editors apart. A file system that
  // cannot lock at all (ENOLCK, EOPNOTSUPP on some network mounts) must not make the
  // file uneditable, so only a lock that another program holds refuses it.
  if (files_.flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    files_.close(fd);
    return {LoadStatus::in_use, EWOULDBLOCK};
  }
  window_.target_handle = fd;
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
  size_ = opened.st_size;

  std::size_t total = 0;
  while (total < WINDOW_SIZE) {
    const ssize_t count = files_.pread(fd, window_.data.data() + total, WINDOW_SIZE - total,
                                       static_cast<off_t>(total));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // A read that fails counts as nothing read: the search then refuses the file.
      window_.data.fill(0);
      total = 0;
      break;
    }
    if (count == 0) break;
    total += static_cast<std::size_t>(count);
  }
  window_.bytes_read = static_cast<std::uint16_t>(total);
  as_read_ = window_.data;
  return {LoadStatus::loaded, 0};
}

bool OptionsStore::find_options_block() {
  const auto& data = window_.data;
  const std::size_t positions = WINDOW_SIZE - OPTIONS_SIGNATURE.size();
  for (std::size_t p = 0; p < positions; ++p) {
    if (!std::equal(OPTIONS_SIGNATURE.begin(), OPTIONS_SIGNATURE.end(), data.begin() + static_cast<std::ptrdiff_t>(p))) {
      continue;
    }
    const std::size_t block = p + OPTIONS_SIGNATURE.size();
    if (block + OPTIONS_BLOCK_SIZE > window_.bytes_read) return false;
    window_.block_offset = static_cast<std::uint16_t>(block);
    return true;
  }
  return false;
}

bool OptionsStore::still_the_file_read() {
  struct stat by_name {};
  struct stat by_handle {};
  if (files_.stat(target_name_.data(), &by_name) != 0) return false;
  if (files_.fstat(window_.target_handle, &by_handle) != 0) return false;
  if (by_name.st_dev != device_ || by_name.st_ino != inode_) return false;
  if (by_handle.st_nlink == 0 || by_handle.st_size != size_) return false;

  std::array<std::uint8_t, WINDOW_SIZE> on_disk{};
  std::size_t total = 0;
  while (total < window_.bytes_read) {
    const ssize_t count = files_.pread(window_.target_handle, on_disk.data() + total,
                                       window_.bytes_read - total, static_cast<off_t>(total));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    total += static_cast<std::size_t>(count);
  }
  return std::equal(on_disk.begin(), on_disk.begin() + window_.bytes_read, as_read_.begin());
}

bool OptionsStore::write_window(const std::uint8_t* bytes, std::size_t& written) {
  written = 0;
  while (written < window_.bytes_read) {
    const ssize_t count = files_.pwrite(window_.target_handle, bytes + written,
                                        window_.bytes_read - written, static_cast<off_t>(written));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) {
      errno = EIO;
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  return true;
}

RestoreStatus OptionsStore::restore_bytes_read() {
  std::size_t written = 0;
  if (!write_window(as_read_.data(), written)) return RestoreStatus::not_restored;
  return files_.fsync(window_.target_handle) == 0 ? RestoreStatus::restored : RestoreStatus::not_restored;
}

SaveResult OptionsStore::save_target() {
  if (!still_the_file_read()) return SaveResult{SaveStage::check, 0, RestoreStatus::not_needed};

  std::size_t written = 0;
  if (!write_window(window_.data.data(), written)) {
    const int error = errno;
    return SaveResult{SaveStage::write, error, written == 0 ? RestoreStatus::not_needed : restore_bytes_read()};
  }
  if (files_.fsync(window_.target_handle) != 0) {
    const int error = errno;
    return SaveResult{SaveStage::flush, error, restore_bytes_read()};
  }
  const int fd = window_.target_handle;
  window_.target_handle = -1;
  // The bytes are on the disk by now; nothing is put back.
  if (files_.close(fd) != 0) return SaveResult{SaveStage::close, errno, RestoreStatus::not_needed};
  return {SaveStage::none, 0, RestoreStatus::not_needed};
}

void OptionsStore::close_target() {
  if (window_.target_handle < 0) return;
  files_.close(window_.target_handle);
  window_.target_handle = -1;
}

}  // namespace zaruz
