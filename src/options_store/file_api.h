#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace zaruz {

// The file calls the options store makes, behind one seam so that tests can make any
// of them fail. Each returns what the POSIX call of the same name returns and leaves
// errno as that call does.
class FileApi {
 public:
  FileApi(const FileApi&) = delete;
  FileApi& operator=(const FileApi&) = delete;

  virtual int open(const char* path, int flags) = 0;
  virtual int stat(const char* path, struct stat* status) = 0;
  virtual int fstat(int fd, struct stat* status) = 0;
  virtual int flock(int fd, int operation) = 0;
  virtual int fcntl(int fd, int command, int argument) = 0;
  // fcntl with a lock's description, for F_OFD_SETLK and its kin.
  virtual int fcntl_lock(int fd, int command, struct flock* lock) = 0;
  virtual ssize_t read(int fd, void* buffer, std::size_t count) = 0;
  virtual ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) = 0;
  virtual ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) = 0;
  virtual int fsync(int fd) = 0;
  virtual int close(int fd) = 0;
  // The length in bytes of the block device open as `fd` (ioctl BLKGETSIZE64), whose
  // st_size says nothing. 0 on success, -1 with errno set otherwise.
  virtual int block_device_size(int fd, std::uint64_t* size) = 0;
  // Sets `read_only` to nonzero when the kernel refuses writes to the block device
  // open as `fd` (ioctl BLKROGET). 0 on success, -1 with errno set otherwise.
  virtual int block_device_read_only(int fd, int* read_only) = 0;

  // What an entry of a folder is, as lstat tells it: a link is `other`, whatever it
  // leads to.
  enum class EntryKind { regular, folder, other };
  // Calls `visit(context, name, kind)` for each entry of the folder `path`, "." and
  // ".." among them, until it returns false. Returns false with errno set when the
  // folder cannot be read.
  using EntryVisitor = bool (*)(void* context, const char* name, EntryKind kind);
  virtual bool list_directory(const char* path, EntryVisitor visit, void* context) = 0;

 protected:
  // Owned by value where it is made and never deleted through this interface.
  FileApi() = default;
  ~FileApi() = default;
};

}  // namespace zaruz
