// Writes the seed corpus of the disk image fuzzer: for each image given, a
// description (sparse_image.h) of only the bytes the reader reads from it, which
// keeps a seed of a disk of many MiB to a few KiB.
//   disk_image_seeds OUTPUT_FOLDER IMAGE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "disk_image/disk_image.h"
#include "sparse_image.h"

namespace {

using namespace zaruz;

class RecordingFile final : public ByteSource {
 public:
  explicit RecordingFile(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {
    struct stat status {};
    if (fd_ >= 0 && ::fstat(fd_, &status) == 0) size_ = static_cast<std::uint64_t>(status.st_size);
  }
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;
  ~RecordingFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  long read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
    const ssize_t got = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
    if (got < 0) return -errno;
    for (ssize_t i = 0; i < got; ++i) seen_[offset + static_cast<std::uint64_t>(i)] = buffer[i];
    return static_cast<long>(got);
  }
  [[nodiscard]] std::uint64_t size() const override { return size_; }
  [[nodiscard]] bool opened() const { return fd_ >= 0; }

  // The bytes read, zeros left out, as patches.
  [[nodiscard]] std::vector<fuzzing::Patch> patches() const {
    std::vector<fuzzing::Patch> out;
    std::uint64_t end = 0;
    for (const auto& [offset, byte] : seen_) {
      if (byte == 0) continue;
      // Short runs of zeros cost less inside a patch than a new patch's header.
      if (out.empty() || offset > end + 6 || out.back().bytes.size() >= 0xFF00) {
        out.push_back({offset, {}});
      } else {
        out.back().bytes.resize(offset - out.back().offset, 0);
      }
      out.back().bytes.push_back(byte);
      end = offset + 1;
    }
    return out;
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::map<std::uint64_t, std::uint8_t> seen_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: disk_image_seeds OUTPUT_FOLDER IMAGE...\n");
    return 64;
  }
  for (int i = 2; i < argc; ++i) {
    RecordingFile source(argv[i]);
    if (!source.opened()) {
      std::fprintf(stderr, "disk_image_seeds: cannot open %s\n", argv[i]);
      return 1;
    }
    DiskImage image(source);
    const ImageError opened = image.open();
    InnerFiles found;
    if (opened.ok() && image.find_vz_exe(found).ok()) {
      for (std::size_t f = 0; f < found.count; ++f) {
        FileMap map;
        if (!image.map_file(found.files[f], map).ok()) continue;
        std::vector<std::uint8_t> head(map.head_bytes);
        image.read_head(map, head);
      }
    }
    const std::vector<std::uint8_t> seed =
        fuzzing::describe(static_cast<std::uint32_t>(source.size()), source.patches());
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    std::ofstream out(std::string(argv[1]) + "/" + name.substr(0, name.find('.')), std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    std::printf("%s: %s, %zu bytes\n", argv[i], std::string(image_cause_text(opened.cause)).c_str(), seed.size());
  }
  return 0;
}
