#pragma once

#include <sys/types.h>

#include <string_view>

#include "options_store/disk_server.h"
#include "system/image_options.h"
#include "system/nbd_channel.h"
#include "texts/bounded_text.h"

namespace zaruz {

struct NbdLibrary;

// The disk server: qemu-nbd, started as this process's child for one chain, handed
// a private listening socket as systemd's socket activation does, and reached
// through libnbd. Its standard error comes through a pipe, never to the terminal.
// Without --persistent it ends when the connection closes, so it ends with this
// process whatever ends it; stop() waits for it.
class QemuDiskServer final : public DiskServer {
 public:
  QemuDiskServer() = default;
  QemuDiskServer(const QemuDiskServer&) = delete;
  QemuDiskServer& operator=(const QemuDiskServer&) = delete;
  ~QemuDiskServer() { stop(); }

  ServeResult serve(const ImageChain& chain, Access access) override;
  TargetChannel& channel() override { return channel_; }
  [[nodiscard]] std::string_view message() const override { return message_.view(); }
  void stop() override;

 private:
  ServeResult start(const char* program, Access access);
  ServeResult connect(const NbdLibrary& nbd, int client);
  ServeResult failed_start();
  ServeResult timed_out();
  void end_child();
  void take_message();

  NbdChannel channel_;
  ImageOptions options_;
  pid_t child_ = -1;
  int messages_fd_ = -1;
  BoundedText<1024> message_;
};

}  // namespace zaruz
