#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "options_store/target_channel.h"

struct nbd_handle;

namespace zaruz {

struct NbdLibrary;

// The disk of an NBD connection as the store's channel. Every request goes out in
// whole blocks of the server's smallest size (at least 512 bytes, as QEMU's VHDX
// and other formats with a block size take only whole sectors): a part of a block
// is read whole, and written as a read, a change and a write of the block.
class NbdChannel final : public TargetChannel {
 public:
  // The largest block it takes; a server that asks for larger ones is refused.
  static constexpr std::size_t MAX_BLOCK = 65536;

  // Takes the handle connected through `nbd`, or null for none; false when its
  // size or block size cannot be served.
  bool attach(const NbdLibrary* nbd, nbd_handle* handle);
  // Ends the connection that it holds, after what is in flight, and holds none.
  void disconnect();

  ssize_t pread(void* buffer, std::size_t count, std::uint64_t offset) override;
  ssize_t pwrite(const void* buffer, std::size_t count, std::uint64_t offset) override;
  int flush() override;
  int data_length(std::uint64_t& length) override;
  void will_read(std::uint64_t offset, std::size_t count) override;
  void drop_read_ahead() override;

 private:
  struct Piece {
    std::uint64_t block_start;  // where the blocks that hold it begin
    std::size_t block_length;
    std::size_t skip;    // from block_start to the piece
    std::size_t length;  // of the piece
  };
  Piece piece_at(std::uint64_t offset, std::size_t count) const;
  bool read_blocks(std::uint64_t offset, std::size_t length);
  bool write_blocks(std::uint64_t offset, std::size_t length);

  const NbdLibrary* nbd_ = nullptr;
  // A read started ahead, into ahead_bytes_ at `at`.
  struct Ahead {
    std::uint64_t offset;
    std::size_t length;
    std::size_t at;
    std::int64_t cookie;
    bool arrived;
    bool failed;
  };
  static constexpr std::size_t MAX_AHEAD = 1024;
  static constexpr std::size_t AHEAD_BYTES = 1 << 20;
  bool take_ahead(std::uint8_t* into, std::size_t count, std::uint64_t offset);
  bool wait_for(Ahead& ahead);
  bool all_arrived();
  bool has_arrived(Ahead& ahead);

  nbd_handle* handle_ = nullptr;
  std::uint64_t size_ = 0;
  std::size_t block_ = 512;
  std::size_t ahead_count_ = 0;
  std::size_t ahead_used_ = 0;  // of ahead_bytes_
  std::size_t ahead_taken_ = 0;
  // Left unwritten until an image needs them, so that they cost no memory before;
  // only the first ahead_count_ of ahead_ are ever read.
  std::array<Ahead, MAX_AHEAD> ahead_;
  std::array<std::uint8_t, MAX_BLOCK> bounce_;
  std::array<std::uint8_t, AHEAD_BYTES> ahead_bytes_;
};

}  // namespace zaruz
