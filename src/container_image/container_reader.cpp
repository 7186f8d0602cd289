/*
 * Reads byte ranges from a ByteSource and records the files an image names. Both exact reads rest
 * on read_some, which alone calls the source; read_small adds a window of bytes kept between
 * calls, so that neighbouring small fields share one read.
 */
#include "container_image/container_reader.h"

#include <algorithm>
#include <cerrno>

namespace zaruz::container {

ContainerError SourceReader::read_some(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& got) {
  got = 0;
  if (offset >= size_) return {};
  // The first test rules out underflow here; the minimum is taken in 64 bits before narrowing, so
  // a huge remainder is not cut.
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
  while (got < count) {
    const long n = source_.read(offset + got, out.data() + got, count - got);
    if (n == -EINTR) continue;
    if (n < 0) return {ContainerCause::read_failed, static_cast<int>(-n), {}};
    // The source ended before its stated size: no error here, only a smaller `got`.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return {};
}

ContainerError SourceReader::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  const ContainerError error = read_some(offset, out, got);
  if (!error.ok()) return error;
  return got == out.size() ? ContainerError{} : fault(ContainerCause::short_header);
}

ContainerError SourceReader::read_small(std::uint64_t offset, std::span<std::uint8_t> out) {
  // The offset tests come first to keep the subtractions from wrapping. With a window at 1000
  // holding 512 bytes, 12 bytes at 1500 fit; 13 cause a reload starting at 1500.
  const bool inside = offset >= window_offset_ && offset - window_offset_ <= window_length_ &&
                      out.size() <= window_length_ - (offset - window_offset_);
  if (!inside) {
    window_offset_ = offset;
    const ContainerError error = read_some(offset, window_, window_length_);
    if (!error.ok()) return error;
    // After a reload this means the file ended, or that `out` is larger than the window itself, so
    // callers must keep requests within its size.
    if (out.size() > window_length_) return fault(ContainerCause::short_header);
  }
  const auto from = window_.begin() + static_cast<std::ptrdiff_t>(offset - window_offset_);
  std::copy(from, from + static_cast<std::ptrdiff_t>(out.size()), out.begin());
  return {};
}

ContainerError add_named(ContainerFacts& facts, NamedFileRole role, std::string_view name, NameBound bound,
                         std::string_view format, ExtentKind extent) {
  // Both refusals come before any change to `facts`. With a bound of 1023, a name of 1024 bytes is
  // refused with the caller's own detail text.
  if (name.size() > std::min(bound.longest, NAMED_FILE_CAPACITY)) {
    return fault(ContainerCause::name_too_long, bound.too_long);
  }
  if (facts.named_count == facts.named.size()) return fault(ContainerCause::too_many_extents);
  NamedFile& file = facts.named[facts.named_count++];
  file.role = role;
  // A slot may still hold an earlier image's name, since a reset only sets named_count to 0.
  file.name.clear();
  file.name.append(name);
  file.format.clear();
  file.format.append(format);
  file.extent = extent;
  return {};
}

}  // namespace zaruz::container
