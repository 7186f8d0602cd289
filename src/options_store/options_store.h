#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "disk_image/found_files.h"
#include "options_store/container_file.h"
#include "options_store/disk_server.h"
#include "options_store/fd_channel.h"
#include "options_store/file_api.h"
#include "options_store/folder_search.h"
#include "options_store/load_result.h"
#include "options_store/options_block.h"
#include "options_store/target_layout.h"
#include "options_store/target_path.h"

namespace zaruz {

inline constexpr char TARGET_FILE_NAME[] = "vz.exe";

// The first WINDOW_SIZE bytes of the target, held for the whole run. Bytes at and
// after `bytes_read` stay zero.
struct TargetWindow {
  std::array<std::uint8_t, WINDOW_SIZE> data{};
  std::uint16_t bytes_read = 0;
  int target_handle = -1;
  std::uint16_t block_offset = 0;
};

// How far a save got, and what came of it there.
enum class SaveStep {
  not_started,  // nothing changed, so nothing was looked at or written
  check,        // the look before the write, that the file is still the one read
  write,
  flush,   // fsync
  verify,  // the look after fsync, that the name still leads to the file written
};
// What came of a save. A change seen at verify came while the options were on their
// way to the disk, so there is nothing that could be put back safely.
enum class SaveVerdict {
  saved,        // saved, or nothing to save
  changed,      // at check: another program changed the file; nothing was written
  replaced,     // at verify: the name leads to another file or to none
  resized,      // at verify: the same file, with another length
  overwritten,  // at verify: the same file and length, with other bytes in the block
  failed,       // a call failed (`error`)
  // At verify, inside a disk image: the same image and bytes, but another program
  // changed the inner file's directory entry, or where its clusters lie.
  entry_changed,
  chain_changed,
};
enum class RestoreStatus { not_needed, restored, not_restored };
struct SaveResult {
  SaveStep reached;
  SaveVerdict verdict;
  int error;  // errno of the step that failed
  RestoreStatus restore;
  int close_error = 0;  // errno of a close that failed after the options reached the disk
  [[nodiscard]] bool saved() const { return verdict == SaveVerdict::saved; }
};

// The program's only access to the target. Calls come in this order: load_target and
// find_options_block once at start-up; then any number of stores through
// options_block; then save_target at most once; then close_target. The file API and
// the disk server must outlive the store.
class OptionsStore {
 public:
  explicit OptionsStore(FileApi& files, DiskServer& server = no_disk_server())
      : files_(files), server_(server), fd_channel_(files) {}

  // Opens the target and reads the window. `path` is the target itself, a folder
  // that holds "vz.exe" (the exact name first, else its first case variant in byte
  // order), or null for the current folder. A folder that holds neither, such as an
  // emulator's drive folder, gives the one regular file named "vz.exe" in any case
  // that search_below finds below it. A target that is a raw disk image (told
  // by its first sector, never by its name) gives the window from its one VZ.EXE;
  // "IMAGE::INNER", when the whole path names no file, the file INNER names in the
  // disk image IMAGE (split at the last "::"). The image file is opened, checked and
  // locked as a plain file is; what it holds is read_opened_target's to tell. The
  // exact name is opened without listing the folder, so a folder that may be entered
  // but not listed serves too. The open comes first and the look at what was opened
  // after it, so nothing but a regular file or a block device is ever read. A block
  // device (a whole disk, or one FAT volume) is read as an image file is, with the
  // device's own length. With read_write, a file without any write permission bit is
  // refused for everyone, and the file is locked with both flock and an
  // open-file-description write lock; a conflict with either is in_use. A block
  // device is claimed with O_EXCL too: one that is mounted or that another program
  // claimed is in_use with EBUSY; one that this user may not open is
  // device_not_permitted; one that the kernel keeps from writes is read_only with
  // EROFS. An image in a container format (qcow2, VDI, VMDK, dynamic VHD, VHDX) is
  // read and saved through the disk server, for as long as the store holds it,
  // once every file that its chain names is checked to be a local regular file; the
  // server's locks then stand in for the write lock.
  LoadResult load_target(const char* path = nullptr, Access access = Access::read_write);

  // Finds the lowest position of the signature whose 48-byte block lies wholly
  // within the bytes read; false when there is none.
  bool find_options_block();

  // Valid only after find_options_block returned true.
  OptionsBlock options_block() {
    return OptionsBlock(
        std::span<std::uint8_t, OPTIONS_BLOCK_SIZE>(window_.data.data() + window_.block_offset, OPTIONS_BLOCK_SIZE));
  }

  // Whether the block differs from what was read.
  [[nodiscard]] bool changed() const;

  // Writes the block's bytes back in place, makes them durable and closes the file,
  // when anything changed; a save with nothing changed writes nothing. Refuses when
  // the file is no longer the one that was read, or when its length changed right
  // before the write. Reports success only once, after fsync, the name still leads to
  // the file written, its length is the same and the block reads back as written. A
  // failing write or fsync puts the block's old bytes back.
  SaveResult save_target();

  void close_target();

  [[nodiscard]] const TargetWindow& window() const { return window_; }
  // Where the window's bytes lie in the opened file; valid after a load.
  [[nodiscard]] const TargetLayout& layout() const { return layout_; }
  // The target as the messages name it: the path given, or the folder given with the
  // name found in it ("vz.exe" alone in the current folder). Inside a disk image, the
  // image so named, then "::" and the inner file's path as the image spells it
  // ("dos.img::C:\VZ\VZ.EXE"), or as it was given when it names no file. Empty
  // before a load.
  [[nodiscard]] std::string_view target_path() const { return shown_.view(); }
  // After a load that ended in several_in_image.
  [[nodiscard]] const InnerFiles& image_findings() const { return found_; }
  // After a load that ended in several_in_folder.
  [[nodiscard]] const FolderFindings& folder_findings() const { return below_; }
  // After a load refused as cross_linked: the file that shares a cluster, with an
  // empty path when no entry leads to it.
  [[nodiscard]] const InnerFile& sharer() const { return sharer_; }
  // After a load refused as not_found for an inner path without a drive letter: the
  // one file that the same path names on another drive, with an empty path when no
  // other drive or more than one has one.
  [[nodiscard]] const InnerFile& elsewhere() const { return elsewhere_; }
  // After a load that ended in chain_refused; null after any other.
  [[nodiscard]] const ChainRefusal* chain_refusal() const { return chain_work_ ? &chain_work_->refusal : nullptr; }
  // After a load that reached an image in a container format: its format.
  [[nodiscard]] ContainerFormat container_format() const {
    return chain_work_ ? chain_work_->chain.levels[0].format : ContainerFormat::none;
  }
  // After a load that ended in server_failed: what the server said, or empty.
  [[nodiscard]] std::string_view server_message() const { return server_.message(); }

 private:
  bool set_target_path(std::string_view folder, std::string_view name);
  LoadResult load_path(const char* path, Access access);
  LoadResult load_in_folder(const char* folder, Access access);
  LoadResult load_inner_path(std::string_view image, const char* inner, Access access);
  LoadResult read_target(int fd, const char* inner, Access access);
  void forget_window(int fd);
  void stop_serving();
  LoadResult find_case_variant(const char* folder);
  LoadResult find_below(const char* folder);
  bool lock_target(int fd);
  LoadResult failed_open(bool writing, int error);
  bool write_protected(int fd);
  LoadResult open_target(Access access, int& fd);
  enum class FileCheck { same, replaced, resized, rewritten, failed };
  FileCheck check_identity(int& error);
  FileCheck check_length(int& error);
  FileCheck check_bytes(std::span<const std::uint8_t> expected, std::uint64_t at, int& error);
  FileCheck check_window(std::span<const std::uint8_t> window, std::size_t from, std::size_t length, int& error);
  FileCheck check_guards(TargetLayout::GuardKind kind, int& error);
  FileCheck check_before_write(int& error);
  SaveVerdict check_guards_after_flush(int& error);
  SaveResult verify_after_flush();
  bool write_block(const std::uint8_t* bytes, std::size_t& written);
  bool write_range(const std::uint8_t* bytes, const FileRange& range, std::size_t& written);
  RestoreStatus put_block_back();

  FileApi& files_;
  DiskServer& server_;
  FdChannel fd_channel_;
  // Where the target's bytes are read and written: fd_channel_, or the server's.
  TargetChannel* channel_ = &fd_channel_;
  ChainWorkRoom chain_work_;
  TargetWindow window_;
  std::array<std::uint8_t, WINDOW_SIZE> as_read_{};
  // The file opened, for the calls; shown_ is what the messages call it.
  TargetPath target_path_;
  TargetName shown_;
  TargetLayout layout_;
  InnerFiles found_;
  FolderFindings below_;
  InnerFile sharer_;
  InnerFile elsewhere_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool block_device_ = false;
  dev_t rdev_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace zaruz
