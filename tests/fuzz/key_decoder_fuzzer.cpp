// Feeds arbitrary terminal bytes, arriving in arbitrary pieces after arbitrary
// pauses, through the key decoder the way the terminal back end does. Properties:
// every answer stays inside the bytes given and makes progress; once the input has
// been quiet for the ESC time nothing is left waiting; a key is always a whole
// number of bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "system/key_decoder.h"

namespace {

void check(bool property) {
  if (!property) std::abort();
}

// Decodes all that can be decoded now; returns how many bytes were used.
std::size_t drain(const std::vector<std::uint8_t>& pending, std::chrono::milliseconds quiet_for) {
  std::size_t used = 0;
  while (used < pending.size()) {
    const std::span<const std::uint8_t> rest(pending.data() + used, pending.size() - used);
    const zaruz::DecodedKey decoded = zaruz::decode_key(rest, quiet_for);
    if (decoded.status == zaruz::DecodeStatus::need_more) {
      check(quiet_for < zaruz::ESC_QUIET_TIME);
      check(rest.size() <= zaruz::LONGEST_SEQUENCE);
      break;
    }
    check(decoded.length >= 1 && decoded.length <= rest.size());
    used += decoded.length;
  }
  return used;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::uint8_t> pending;
  while (input.remaining_bytes() > 0) {
    const auto piece = input.ConsumeIntegralInRange<std::size_t>(1, 16);
    const auto pause = std::chrono::milliseconds(input.ConsumeIntegralInRange<int>(0, 60));
    for (std::uint8_t byte : input.ConsumeBytes<std::uint8_t>(piece)) pending.push_back(byte);
    const std::size_t used = drain(pending, pause);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
  }
  check(drain(pending, zaruz::ESC_QUIET_TIME) == pending.size());
  return 0;
}
