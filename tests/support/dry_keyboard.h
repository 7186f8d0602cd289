#pragma once

#include <gtest/gtest.h>

#include <cstddef>

namespace zaruz::testing {

// For ScriptedPlatform: a keyboard that runs dry fails the running test.
inline void fail_the_test_when_dry(std::size_t keys_read) {
  ADD_FAILURE() << "the scripted keyboard ran dry after " << keys_read << " keys";
}

}  // namespace zaruz::testing
