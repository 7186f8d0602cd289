#pragma once

#include <libnbd.h>

#include <string_view>

namespace zaruz {

// libnbd, loaded at the first image that needs it: linked at start, it and the
// libraries it needs (TLS, XML) would cost every run the time of loading them,
// plain files and raw images too.
struct NbdLibrary {
  decltype(&::nbd_create) create = nullptr;
  decltype(&::nbd_close) close = nullptr;
  decltype(&::nbd_aio_connect_socket) aio_connect_socket = nullptr;
  decltype(&::nbd_poll) poll = nullptr;
  decltype(&::nbd_aio_is_connecting) aio_is_connecting = nullptr;
  decltype(&::nbd_aio_is_ready) aio_is_ready = nullptr;
  decltype(&::nbd_get_size) get_size = nullptr;
  decltype(&::nbd_get_block_size) get_block_size = nullptr;
  decltype(&::nbd_pread) pread = nullptr;
  decltype(&::nbd_aio_pread) aio_pread = nullptr;
  decltype(&::nbd_aio_command_completed) aio_command_completed = nullptr;
  decltype(&::nbd_pwrite) pwrite = nullptr;
  decltype(&::nbd_flush) flush = nullptr;
  decltype(&::nbd_shutdown) shutdown = nullptr;
  decltype(&::nbd_get_errno) get_errno = nullptr;
};

// The library, loaded on the first call; null when it cannot be, and then
// `why` says so.
const NbdLibrary* load_nbd_library(std::string_view& why);

}  // namespace zaruz
