#include "system/nbd_channel.h"

#include "system/nbd_library.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zaruz {
namespace {

constexpr std::size_t SECTOR = 512;

int failed_with_nbd_errno(const NbdLibrary& nbd) {
  const int error = nbd.get_errno();
  errno = error != 0 ? error : EIO;
  return -1;
}

}  // namespace

bool NbdChannel::attach(const NbdLibrary* nbd, nbd_handle* handle) {
  ahead_count_ = ahead_used_ = ahead_taken_ = 0;
  nbd_ = nbd;
  handle_ = handle;
  size_ = 0;
  block_ = SECTOR;
  if (handle == nullptr) return true;
  const std::int64_t size = nbd->get_size(handle);
  if (size < 0) return false;
  size_ = static_cast<std::uint64_t>(size);
  const std::int64_t minimum = nbd->get_block_size(handle, LIBNBD_SIZE_MINIMUM);
  if (minimum > static_cast<std::int64_t>(MAX_BLOCK)) {
    errno = EINVAL;
    return false;
  }
  if (minimum > static_cast<std::int64_t>(block_)) block_ = static_cast<std::size_t>(minimum);
  return true;
}

void NbdChannel::disconnect() {
  if (handle_ == nullptr) return;
  nbd_->shutdown(handle_, 0);
  nbd_->close(handle_);
  attach(nullptr, nullptr);
}

// The first piece of [offset, offset + count): as much of it as the bounce buffer's
// blocks hold, cut at the disk's end.
NbdChannel::Piece NbdChannel::piece_at(std::uint64_t offset, std::size_t count) const {
  Piece piece{};
  piece.block_start = offset - offset % block_;
  piece.skip = static_cast<std::size_t>(offset - piece.block_start);
  piece.length = std::min(count, MAX_BLOCK - piece.skip);
  const std::uint64_t end = offset + piece.length;
  const std::uint64_t block_end = std::min<std::uint64_t>(end + (block_ - end % block_) % block_, size_);
  piece.block_length = static_cast<std::size_t>(block_end - piece.block_start);
  return piece;
}

bool NbdChannel::read_blocks(std::uint64_t offset, std::size_t length) {
  return nbd_->pread(handle_, bounce_.data(), length, offset, 0) == 0;
}

bool NbdChannel::write_blocks(std::uint64_t offset, std::size_t length) {
  return nbd_->pwrite(handle_, bounce_.data(), length, offset, 0) == 0;
}

// Whether every read started ahead and not yet taken has arrived, so that their room
// may be taken back; replies that wait on the socket are taken in first.
bool NbdChannel::all_arrived() {
  nbd_->poll(handle_, 0);
  for (std::size_t i = 0; i < ahead_count_; ++i) {
    if (ahead_[i].length != 0 && !has_arrived(ahead_[i])) return false;
  }
  return true;
}

// Whether its reply is in, as libnbd has taken it so far; a command is retired once.
bool NbdChannel::has_arrived(Ahead& ahead) {
  if (ahead.arrived) return true;
  const int completed = nbd_->aio_command_completed(handle_, static_cast<std::uint64_t>(ahead.cookie));
  if (completed == 0) return false;
  ahead.arrived = true;
  ahead.failed = completed < 0;
  return true;
}

// A read asked for and never made (the reader found the bytes elsewhere) holds its
// room only until the room is wanted and it has arrived.
void NbdChannel::will_read(std::uint64_t offset, std::size_t count) {
  if (handle_ == nullptr || offset >= size_) return;
  const Piece piece = piece_at(offset, count);
  if (piece.skip + count > piece.block_length) return;
  const bool full = ahead_count_ == MAX_AHEAD || ahead_used_ + piece.block_length > AHEAD_BYTES;
  if (full) {
    if (!all_arrived()) return;
    ahead_count_ = ahead_used_ = ahead_taken_ = 0;
  }
  for (std::size_t i = 0; i < ahead_count_; ++i) {
    if (ahead_[i].offset == piece.block_start) return;
  }
  const std::int64_t cookie = nbd_->aio_pread(handle_, ahead_bytes_.data() + ahead_used_, piece.block_length,
                                              piece.block_start, nbd_completion_callback{}, 0);
  if (cookie < 0) return;
  ahead_[ahead_count_++] = {piece.block_start, piece.block_length, ahead_used_, cookie, false, false};
  ahead_used_ += piece.block_length;
}

bool NbdChannel::wait_for(Ahead& ahead) {
  while (!has_arrived(ahead)) {
    if (nbd_->poll(handle_, -1) < 0) return false;
  }
  return !ahead.failed;
}

// Serves a read from one that was started ahead and holds it whole; each is taken
// once, and when all are taken their room is free again.
bool NbdChannel::take_ahead(std::uint8_t* into, std::size_t count, std::uint64_t offset) {
  for (std::size_t i = 0; i < ahead_count_; ++i) {
    Ahead& ahead = ahead_[i];
    if (ahead.length == 0 || offset < ahead.offset || offset + count > ahead.offset + ahead.length) continue;
    const bool arrived = wait_for(ahead);
    if (arrived) std::memcpy(into, ahead_bytes_.data() + ahead.at + (offset - ahead.offset), count);
    ahead.length = 0;
    if (++ahead_taken_ == ahead_count_) ahead_count_ = ahead_used_ = ahead_taken_ = 0;
    return arrived;
  }
  return false;
}

void NbdChannel::drop_read_ahead() {
  for (std::size_t i = 0; i < ahead_count_; ++i) {
    if (ahead_[i].length != 0) wait_for(ahead_[i]);
  }
  ahead_count_ = ahead_used_ = ahead_taken_ = 0;
}

ssize_t NbdChannel::pread(void* buffer, std::size_t count, std::uint64_t offset) {
  if (offset >= size_) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  auto* into = static_cast<std::uint8_t*>(buffer);
  if (ahead_count_ != 0 && take_ahead(into, count, offset)) return static_cast<ssize_t>(count);
  std::size_t done = 0;
  while (done < count) {
    const Piece piece = piece_at(offset + done, count - done);
    if (!read_blocks(piece.block_start, piece.block_length)) return failed_with_nbd_errno(*nbd_);
    std::memcpy(into + done, bounce_.data() + piece.skip, piece.length);
    done += piece.length;
  }
  return static_cast<ssize_t>(done);
}

// A block that the bytes fill whole is not read first.
ssize_t NbdChannel::pwrite(const void* buffer, std::size_t count, std::uint64_t offset) {
  drop_read_ahead();
  if (offset >= size_ && count != 0) {
    errno = ENOSPC;
    return -1;
  }
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  const auto* from = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const Piece piece = piece_at(offset + done, count - done);
    const bool whole = piece.skip == 0 && piece.length == piece.block_length;
    if (!whole && !read_blocks(piece.block_start, piece.block_length)) return failed_with_nbd_errno(*nbd_);
    std::memcpy(bounce_.data() + piece.skip, from + done, piece.length);
    if (!write_blocks(piece.block_start, piece.block_length)) return failed_with_nbd_errno(*nbd_);
    done += piece.length;
  }
  return static_cast<ssize_t>(done);
}

int NbdChannel::flush() {
  drop_read_ahead();
  return nbd_->flush(handle_, 0) == 0 ? 0 : failed_with_nbd_errno(*nbd_);
}

int NbdChannel::data_length(std::uint64_t& length) {
  length = size_;
  return 0;
}

}  // namespace zaruz
