#pragma once

// Container images for the reader's tests: sources over memory and files, the real
// qemu-img run in a shell, and writers of header fields for images built in memory.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "container_image/container_image.h"

namespace zaruz::testing {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  long read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override;
  [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }

  // Every read asked for, as offset and count.
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;

  // A read that takes in the byte at `fail_from` fails with this errno.
  int fail_errno = 0;
  std::uint64_t fail_from = UINT64_MAX;

 private:
  std::vector<std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(const std::string& path);
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource();
  long read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override;
  [[nodiscard]] std::uint64_t size() const override { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Runs a shell command; fails the test on a non-zero status.
void run(const std::string& command);

// Writers of fields into `bytes`, which grow to hold them.
void put_be(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t width);
void put_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t width);
void put_text(std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view text);
std::vector<std::uint8_t> bytes_of(std::string_view text);

// The files an image names, as role, name and format, for comparisons.
struct Named {
  NamedFileRole role;
  std::string name;
  std::string format;
  ExtentKind extent = ExtentKind::none;
  bool operator==(const Named&) const = default;
};
std::vector<Named> named_of(const ContainerFacts& facts);
void PrintTo(const Named& named, std::ostream* out);

}  // namespace zaruz::testing
