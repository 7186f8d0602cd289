/*
 * Wraps the real file calls so that a test can make chosen ones fail or answer differently. Each
 * replaceable call looks at its std::function on every use: an empty one passes the arguments on
 * to the real call, a filled one answers in its place. A test can therefore set or clear a hook
 * between two calls of the code it runs. The code under test sees only the FileApi interface, and
 * the helper at the end gives hooks a short way to fail like a system call.
 */
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>

#include "system/posix_file_api.h"

namespace zaruz::testing {

// The real file calls, each of which a test may replace to inject a fault.
class FaultyFileApi final : public FileApi {
 public:
  // A hook replaces the call completely: nothing reaches the system unless the hook itself calls
  // on through real.
  std::function<int(const char*, int)> on_open;
  std::function<ssize_t(int, void*, std::size_t, off_t)> on_pread;
  std::function<ssize_t(int, const void*, std::size_t, off_t)> on_pwrite;
  std::function<int(int)> on_fsync;
  std::function<int(int)> on_close;
  std::function<int(const char*, struct stat*)> on_stat;
  std::function<int(int, struct stat*)> on_fstat;
  // This one returns bool, so returning fail_with() from it would read as true, because -1
  // converts to true.
  std::function<bool(const char*, EntryVisitor, void*)> on_list_directory;
  std::function<int(int, int)> on_flock;
  std::function<int(int, int, struct flock*)> on_fcntl_lock;
  std::function<int(int, std::uint64_t*)> on_block_device_size;
  std::function<int(int, int*)> on_block_device_read_only;

  // Public so that a hook can do the real work for some calls and fail others, for example only
  // the second pwrite.
  PosixFileApi real;

  int open(const char* path, int flags) override { return on_open ? on_open(path, flags) : real.open(path, flags); }
  int stat(const char* path, struct stat* status) override {
    return on_stat ? on_stat(path, status) : real.stat(path, status);
  }
  int fstat(int fd, struct stat* status) override { return on_fstat ? on_fstat(fd, status) : real.fstat(fd, status); }
  int flock(int fd, int operation) override { return on_flock ? on_flock(fd, operation) : real.flock(fd, operation); }
  int fcntl_lock(int fd, int command, struct flock* lock) override {
    return on_fcntl_lock ? on_fcntl_lock(fd, command, lock) : real.fcntl_lock(fd, command, lock);
  }
  // This call and read() have no hook and go straight to the real ones.
  int fcntl(int fd, int command, int argument) override { return real.fcntl(fd, command, argument); }
  ssize_t read(int fd, void* buffer, std::size_t count) override { return real.read(fd, buffer, count); }
  ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override {
    return on_pread ? on_pread(fd, buffer, count, offset) : real.pread(fd, buffer, count, offset);
  }
  ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
    return on_pwrite ? on_pwrite(fd, buffer, count, offset) : real.pwrite(fd, buffer, count, offset);
  }
  int fsync(int fd) override { return on_fsync ? on_fsync(fd) : real.fsync(fd); }
  int close(int fd) override { return on_close ? on_close(fd) : real.close(fd); }
  int block_device_size(int fd, std::uint64_t* size) override {
    return on_block_device_size ? on_block_device_size(fd, size) : real.block_device_size(fd, size);
  }
  int block_device_read_only(int fd, int* read_only) override {
    return on_block_device_read_only ? on_block_device_read_only(fd, read_only)
                                     : real.block_device_read_only(fd, read_only);
  }
  bool list_directory(const char* path, EntryVisitor visit, void* context) override {
    return on_list_directory ? on_list_directory(path, visit, context) : real.list_directory(path, visit, context);
  }
};

// Sets errno and returns -1, so a hook can end with return fail_with(EIO). The ssize_t result also
// fits the hooks that return int, as -1 survives the conversion.
inline ssize_t fail_with(int error) {
  errno = error;
  return -1;
}

}  // namespace zaruz::testing
