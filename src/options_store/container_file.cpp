#include "options_store/container_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "options_store/channel_source.h"
#include "options_store/fd_channel.h"
#include "options_store/read_at.h"

namespace zaruz {
namespace {

// As QEMU tells a protocol prefix: a colon before any slash.
bool uses_protocol(std::string_view name) {
  for (const char c : name) {
    if (c == '/') return false;
    if (c == ':') return true;
  }
  return false;
}

// `name` as QEMU resolves a name that an image holds: from the folder of the image
// that holds it, unless it is absolute.
bool resolve_name(std::string_view name, const TargetPath& named_by, TargetPath& resolved) {
  if (!name.empty() && name.front() == '/') return resolved.set(name, {});
  const std::string_view by = named_by.view();
  const std::size_t slash = by.rfind('/');
  return resolved.set(slash == std::string_view::npos ? std::string_view() : std::string_view(by.data(), slash + 1),
                      name);
}

// A file of the chain, open for reading, and its length.
struct ChainFile {
  int fd = -1;
  std::uint64_t size = 0;
};

class ChainWalk {
 public:
  ChainWalk(const OpenedTarget& target, ChainWork& work) : files_(target.files), work_(work) {}

  // Fills work.chain from the top image, `top`; false with work.refusal set.
  bool walk(ChainFile top, const TargetPath& top_path, ContainerFormat top_format) {
    work_.chain.count = 1;
    ChainLevel& top_level = work_.chain.levels[0];
    top_level = {};
    top_level.format = top_format;
    top_level.path = top_path;
    ChainFile file = top;
    for (std::size_t level = 0;; ++level) {
      const bool walked = walk_level(file, level);
      if (file.fd != top.fd) files_.close(file.fd);
      if (!walked) return false;
      if (work_.chain.count == level + 1) return true;
      const ChainLevel& below = work_.chain.levels[level + 1];
      if (below.format == ContainerFormat::none) return true;
      if (!open_checked(below.path, file)) return refuse(ChainFault::not_opened, errno);
    }
  }

 private:
  bool walk_level(ChainFile file, std::size_t level) {
    level_ = level;
    current_ = nullptr;
    ChainLevel& here = work_.chain.levels[level];
    FdChannel channel(files_);
    channel.attach(file.fd);
    ChannelSource source(channel, file.size);
    ContainerFacts& facts = work_.facts;
    if (const ContainerError read = read_container(source, facts); !read.ok()) return refuse_header(read, here.format);
    for (std::size_t i = 0; i < facts.named_count; ++i) {
      if (!take_named(facts.named[i], here)) return false;
    }
    return true;
  }

  bool take_named(const NamedFile& named, ChainLevel& here) {
    current_ = &named;
    TargetPath resolved;
    if (const ChainFault fault = check_name(named.name.view(), here.path, resolved); fault != ChainFault::none)
      return refuse(fault, errno);
    switch (named.role) {
      case NamedFileRole::data_file:
        here.has_data_file = true;
        here.data_file = resolved;
        return true;
      case NamedFileRole::extent:
        ++here.extents;
        return named.extent != ExtentKind::sparse || check_sparse(resolved);
      case NamedFileRole::backing:
        return take_backing(named, resolved);
    }
    return true;
  }

  // A local regular file, looked at before it is opened so that no device is.
  ChainFault check_name(std::string_view name, const TargetPath& named_by, TargetPath& resolved) {
    if (uses_protocol(name)) return ChainFault::not_local;
    if (!resolve_name(name, named_by, resolved)) return ChainFault::path_too_long;
    struct stat status {};
    if (files_.stat(resolved.c_str(), &status) != 0) return ChainFault::not_opened;
    if (!S_ISREG(status.st_mode)) return ChainFault::not_regular;
    return ChainFault::none;
  }

  bool take_backing(const NamedFile& named, const TargetPath& resolved) {
    if (level_ + 1 > MAX_BACKING_LEVELS) return refuse(ChainFault::too_deep, 0);
    ChainLevel& below = work_.chain.levels[level_ + 1];
    below = {};
    below.path = resolved;
    if (!named.format.view().empty()) {
      if (!format_of_driver(named.format.view(), below.format)) {
        work_.refusal.driver.clear();
        work_.refusal.driver.append(named.format.view());
        return refuse(ChainFault::unknown_format, 0);
      }
    } else if (!probe_format(resolved, below.format)) {
      return refuse(ChainFault::not_opened, errno);
    }
    work_.chain.count = level_ + 2;
    return true;
  }

  // A sparse extent may hold a descriptor of its own, whose extents QEMU would open
  // unchecked.
  bool check_sparse(const TargetPath& path) {
    ChainFile file;
    if (!open_checked(path, file)) return refuse(ChainFault::not_opened, errno);
    FdChannel channel(files_);
    channel.attach(file.fd);
    ChannelSource source(channel, file.size);
    const ContainerError checked = check_sparse_extent(source);
    files_.close(file.fd);
    if (checked.ok()) return true;
    work_.refusal.header = checked;
    return refuse(ChainFault::extent_header, checked.error);
  }

  // What a backing file is when its parent does not say: told by its content, as
  // the top image's is.
  bool probe_format(const TargetPath& path, ContainerFormat& format) {
    ChainFile file;
    if (!open_checked(path, file)) return false;
    FdChannel channel(files_);
    channel.attach(file.fd);
    std::array<std::uint8_t, FORMAT_PROBE_SIZE> first{};
    const ssize_t got = read_at(channel, first, 0);
    const int error = errno;
    files_.close(file.fd);
    errno = error;
    if (got < 0) return false;
    format = container_format(std::span(first).first(static_cast<std::size_t>(got)));
    return true;
  }

  // Open for reading only, and then only if it is still a regular file.
  bool open_checked(const TargetPath& path, ChainFile& file) {
    const int fd = files_.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    if (files_.fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      files_.close(fd);
      errno = EINVAL;
      return false;
    }
    file = {fd, static_cast<std::uint64_t>(status.st_size)};
    return true;
  }

  bool refuse(ChainFault fault, int error) {
    ChainRefusal& refusal = work_.refusal;
    refusal.fault = fault;
    refusal.error = error;
    refusal.level = level_;
    refusal.format = work_.chain.levels[level_].format;
    refusal.named_by = work_.chain.levels[level_].path;
    refusal.name.clear();
    if (current_ != nullptr) {
      refusal.role = current_->role;
      refusal.name.append(current_->name.view());
    }
    return false;
  }

  // A fault in the header of the image at this level, which its parent names.
  bool refuse_header(const ContainerError& header, ContainerFormat format) {
    work_.refusal.header = header;
    const bool refused = refuse(ChainFault::header, header.error);
    work_.refusal.format = format;
    return refused;
  }

  FileApi& files_;
  ChainWork& work_;
  std::size_t level_ = 0;
  const NamedFile* current_ = nullptr;
};

// Our own whole-file lock would keep the server from taking QEMU's locks, which
// keep other QEMU programs away instead; flock stays, and keeps other editors away.
void leave_locks_to_the_server(FileApi& files, int fd) {
  struct flock whole_file {};
  whole_file.l_type = F_UNLCK;
  whole_file.l_whence = SEEK_SET;
  files.fcntl_lock(fd, F_OFD_SETLK, &whole_file);
}

LoadResult serve_failure(const ServeResult& served) {
  switch (served.status) {
    case ServeStatus::missing:
      return load_failure(LoadStatus::server_missing);
    case ServeStatus::in_use:
      return load_failure(LoadStatus::in_use, EWOULDBLOCK);
    case ServeStatus::failed:
    case ServeStatus::served:
      break;
  }
  return load_failure(LoadStatus::server_failed, served.error);
}

}  // namespace

LoadResult read_container_file(const OpenedTarget& target, ContainerFormat format, TargetContents& out) {
  ChainWork& work = target.work.emplace();
  ChainWalk walk(target, work);
  if (!walk.walk({target.fd, target.size}, target.path, format)) return load_failure(LoadStatus::chain_refused);
  if (target.access == Access::read_write) leave_locks_to_the_server(target.files, target.fd);
  const ServeResult served = target.server.serve(work.chain, target.access);
  if (served.status != ServeStatus::served) return serve_failure(served);
  TargetChannel& disk = target.server.channel();
  std::uint64_t size = 0;
  if (disk.data_length(size) != 0) return load_failure(LoadStatus::not_opened, errno);
  const OpenedTarget served_disk{target.files,  target.fd,   disk,          size,       target.inner,
                                 target.access, target.path, target.server, target.work};
  const LoadResult read = read_raw_target(served_disk, out);
  out.channel = &disk;
  out.length = size;
  return read;
}

}  // namespace zaruz
