#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>

#include "options_store/file_api.h"
#include "options_store/options_block.h"

namespace zaruz {

inline constexpr char TARGET_FILE_NAME[] = "vz.exe";

// The first WINDOW_SIZE bytes of the target, held for the whole run. Bytes at and
// after `bytes_read` stay zero.
struct ImageWindow {
  std::array<std::uint8_t, WINDOW_SIZE> data{};
  std::uint16_t bytes_read = 0;
  int target_handle = -1;
  std::uint16_t block_offset = 0;
};

enum class LoadStatus { loaded, not_opened, in_use };
struct LoadResult {
  LoadStatus status;
  int error;  // errno of the call that failed, 0 when loaded
};

enum class SaveStage { none, check, write, flush, close };
enum class RestoreStatus { not_needed, restored, not_restored };
struct SaveResult {
  SaveStage stage;  // the step that failed; none when saved
  int error;        // its errno
  RestoreStatus restore;
  [[nodiscard]] bool saved() const { return stage == SaveStage::none; }
};

// The program's only access to the target. Calls come in this order: load_target and
// find_options_block once at start-up; then any number of stores through
// options_block; then save_target at most once; then close_target. The file API must
// outlive the store.
class OptionsStore {
 public:
  explicit OptionsStore(FileApi& files) : files_(files) {}

  // Opens "vz.exe" (or its one case variant) for reading and writing, takes an
  // exclusive lock on it and reads the window. Anything but a regular file is
  // refused as not opened; a file another program holds locked is `in_use`.
  LoadResult load_target();

  // Finds the lowest position of the signature whose 48-byte block lies wholly
  // within the bytes read; false when there is none.
  bool find_options_block();

  // Valid only after find_options_block returned true.
  OptionsBlock options_block() {
    return OptionsBlock(std::span<std::uint8_t, OPTIONS_BLOCK_SIZE>(
        window_.data.data() + window_.block_offset, OPTIONS_BLOCK_SIZE));
  }

  // Writes the bytes read back at offset 0, makes them durable and closes the file,
  // unless the file on disk is no longer the one that was read. Never reports a
  // save that did not happen.
  SaveResult save_target();

  void close_target();

  [[nodiscard]] const ImageWindow& window() const { return window_; }

 private:
  bool resolve_target_name();
  bool still_the_file_read();
  bool write_window(const std::uint8_t* bytes, std::size_t& written);
  RestoreStatus restore_bytes_read();

  FileApi& files_;
  ImageWindow window_;
  std::array<std::uint8_t, WINDOW_SIZE> as_read_{};
  std::array<char, sizeof(TARGET_FILE_NAME)> target_name_{};
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t size_ = 0;
};

}  // namespace zaruz
