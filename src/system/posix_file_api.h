/*
 * Declares the file interface's implementation on plain Linux calls; it has no fields, so
 * descriptors belong to the caller, who must close them.
 */
#pragma once

#include "options_store/file_api.h"

namespace zaruz {

// The real calls.
class PosixFileApi final : public FileApi {
 public:
  int open(const char* path, int flags) override;
  int stat(const char* path, struct stat* status) override;
  int fstat(int fd, struct stat* status) override;
  int flock(int fd, int operation) override;
  // The C call is variadic; its third argument's type splits it into this method and fcntl_lock.
  int fcntl(int fd, int command, int argument) override;
  int fcntl_lock(int fd, int command, struct flock* lock) override;
  ssize_t read(int fd, void* buffer, std::size_t count) override;
  ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override;
  int fsync(int fd) override;
  int close(int fd) override;
  int block_device_size(int fd, std::uint64_t* size) override;
  int block_device_read_only(int fd, int* read_only) override;
  // False means that opening or reading the folder failed, with the reason in errno.
  bool list_directory(const char* path, EntryVisitor visit, void* context) override;
};

}  // namespace zaruz
