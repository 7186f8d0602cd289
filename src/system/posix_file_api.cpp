/*
 * Passes file operations straight to the Linux system calls and lists folders on top of readdir.
 * The one-line methods neither retry nor translate: an interrupted call, a short read or write,
 * and a -1 with its errno reach the caller as they are. Listing gives each entry a kind and hands
 * it to the visitor, in the order readdir yields them.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/posix_file_api.h"

namespace zaruz {

int PosixFileApi::open(const char* path, int flags) { return ::open(path, flags); }
int PosixFileApi::stat(const char* path, struct stat* status) { return ::stat(path, status); }
int PosixFileApi::fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int PosixFileApi::flock(int fd, int operation) { return ::flock(fd, operation); }
int PosixFileApi::fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int PosixFileApi::fcntl_lock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }
ssize_t PosixFileApi::read(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }

ssize_t PosixFileApi::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}

ssize_t PosixFileApi::pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}

int PosixFileApi::fsync(int fd) { return ::fsync(fd); }
int PosixFileApi::close(int fd) { return ::close(fd); }
// The kernel gives this size in bytes, not in sectors.
int PosixFileApi::block_device_size(int fd, std::uint64_t* size) { return ::ioctl(fd, BLKGETSIZE64, size); }
int PosixFileApi::block_device_read_only(int fd, int* read_only) { return ::ioctl(fd, BLKROGET, read_only); }

namespace {

// d_type where the file system gives it, else a look that does not follow a link.
FileApi::EntryKind kind_of(DIR* directory, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return FileApi::EntryKind::regular;
    case DT_DIR:
      return FileApi::EntryKind::folder;
    case DT_UNKNOWN:
      break;
    // A symbolic link lands here, even one to a regular file, just as it does after the fstatat
    // below.
    default:
      return FileApi::EntryKind::other;
  }
  struct stat status {};
  if (::fstatat(::dirfd(directory), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return FileApi::EntryKind::other;
  if (S_ISREG(status.st_mode)) return FileApi::EntryKind::regular;
  return S_ISDIR(status.st_mode) ? FileApi::EntryKind::folder : FileApi::EntryKind::other;
}

}  // namespace

bool PosixFileApi::list_directory(const char* path, EntryVisitor visit, void* context) {
  DIR* directory = ::opendir(path);
  if (directory == nullptr) return false;
  // readdir tells its end from a failure only by errno, which a visit may have set.
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    // The name lies in the stream's own buffer, so a visitor must copy what it keeps. Stopping
    // early leaves error at 0 and counts as success.
    if (!visit(context, entry->d_name, kind_of(directory, *entry))) break;
  }
  ::closedir(directory);
  // Set after closedir, which may itself change errno.
  errno = error;
  return error == 0;
}

}  // namespace zaruz
