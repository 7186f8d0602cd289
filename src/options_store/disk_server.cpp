/*
 * Provides a disk server that answers every chain as if no server program were installed, with a
 * channel whose reads, writes, flushes and length queries all fail.
 */
#include "options_store/disk_server.h"

#include <cerrno>

namespace zaruz {
namespace {

class NoDiskServer final : public DiskServer {
 public:
  ServeResult serve(const ImageChain& /*chain*/, Access /*access*/) override { return {ServeStatus::missing, ENOENT}; }
  TargetChannel& channel() override { return no_channel_; }
  [[nodiscard]] std::string_view message() const override { return {}; }
  void stop() override {}

 private:
  class NoChannel final : public TargetChannel {
   public:
    ssize_t pread(void* /*buffer*/, std::size_t /*count*/, std::uint64_t /*offset*/) override { return fail(); }
    ssize_t pwrite(const void* /*buffer*/, std::size_t /*count*/, std::uint64_t /*offset*/) override { return fail(); }
    int flush() override { return static_cast<int>(fail()); }
    int data_length(std::uint64_t& /*length*/) override { return static_cast<int>(fail()); }

   private:
    // Sets errno as a failed system call does, because users of a channel read it after -1.
    static ssize_t fail() {
      errno = ENXIO;
      return -1;
    }
  };
  NoChannel no_channel_;
};

}  // namespace

DiskServer& no_disk_server() {
  // Built on the first call and shared by all callers; it keeps no state between calls.
  static NoDiskServer server;
  return server;
}

}  // namespace zaruz
