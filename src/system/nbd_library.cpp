/*
 * Opens libnbd at run time and looks up each function of the table by its symbol name, handing the
 * table out only when all were found, so a caller may call through every field without a null
 * check.
 */
#include "system/nbd_library.h"

#include <dlfcn.h>

namespace zaruz {
namespace {

constexpr char LIBRARY_NAME[] = "libnbd.so.0";

template <typename Function>
bool take(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

// The chain stops at the first missing symbol, so the dlerror text read afterwards is about that
// one.
bool take_all(void* library, NbdLibrary& nbd) {
  return take(library, "nbd_create", nbd.create) && take(library, "nbd_close", nbd.close) &&
         take(library, "nbd_aio_connect_socket", nbd.aio_connect_socket) && take(library, "nbd_poll", nbd.poll) &&
         take(library, "nbd_aio_is_connecting", nbd.aio_is_connecting) &&
         take(library, "nbd_aio_is_ready", nbd.aio_is_ready) && take(library, "nbd_get_size", nbd.get_size) &&
         take(library, "nbd_get_block_size", nbd.get_block_size) && take(library, "nbd_pread", nbd.pread) &&
         take(library, "nbd_aio_pread", nbd.aio_pread) &&
         take(library, "nbd_aio_command_completed", nbd.aio_command_completed) &&
         take(library, "nbd_pwrite", nbd.pwrite) && take(library, "nbd_flush", nbd.flush) &&
         take(library, "nbd_shutdown", nbd.shutdown) && take(library, "nbd_get_errno", nbd.get_errno);
}

}  // namespace

const NbdLibrary* load_nbd_library(std::string_view& why) {
  static NbdLibrary nbd;
  static bool loaded = false;
  // Only success is remembered; after a failure the next call tries again.
  if (loaded) return &nbd;
  void* library = ::dlopen(LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr || !take_all(library, nbd)) {
    // The view points into dlerror's own storage, so it must be used or copied before the next dl
    // call.
    const char* said = ::dlerror();
    why = said != nullptr ? std::string_view(said) : std::string_view(LIBRARY_NAME);
    return nullptr;
  }
  loaded = true;
  return &nbd;
}

}  // namespace zaruz
