/*
 * Checks the two step functions on single attribute bytes, without a screen or a scripted run. The
 * first two tests use chosen values at the points where a digit wraps or the blink bit is set; the
 * last goes through all 256 attributes and compares with the arithmetic rule.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "color_editor/color_editor.h"

namespace zaruz {
namespace {

struct StepCase {
  std::uint8_t before;
  std::uint8_t after;
};

TEST(ColorSteps, ForegroundCountsUpWithoutCarryAndKeepsBlink) {
  // The first element names its type so that the braced list can be deduced. 0x4F gives 0x40, not
  // 0x50: the low digit wraps without touching the background.
  for (const StepCase c :
       {StepCase{0x47, 0x48}, {0x4F, 0x40}, {0x8E, 0x8F}, {0xFF, 0xF0}, {0x00, 0x01}, {0x70, 0x71}}) {
    EXPECT_EQ(step_foreground(c.before), c.after) << std::hex << "from 0x" << int{c.before};
  }
}

TEST(ColorSteps, BackgroundCountsUpWrapsAndClearsBlink) {
  // Only three bits count: 0x77 wraps to 0x07, and 0xF3 loses its blink bit and wraps to 0x03.
  for (const StepCase c :
       {StepCase{0x47, 0x57}, {0x77, 0x07}, {0x70, 0x00}, {0x8E, 0x1E}, {0xF3, 0x03}, {0x00, 0x10}}) {
    EXPECT_EQ(step_background(c.before), c.after) << std::hex << "from 0x" << int{c.before};
  }
}

TEST(ColorSteps, EveryAttributeKeepsTheOtherHalfAndCyclesBack) {
  for (unsigned value = 0; value < 0x100; ++value) {
    const auto start = static_cast<std::uint8_t>(value);
    const auto foreground = step_foreground(start);
    EXPECT_EQ(foreground & 0xF0, start & 0xF0) << std::hex << "foreground step from 0x" << value;
    EXPECT_EQ(foreground & 0x0F, (start + 1) % 16) << std::hex << "foreground step from 0x" << value;
    const auto background = step_background(start);
    EXPECT_EQ(background & 0x0F, start & 0x0F) << std::hex << "background step from 0x" << value;
    EXPECT_EQ((background >> 4) & 0x07, (((start >> 4) & 0x07) + 1) % 8)
        << std::hex << "background step from 0x" << value;
    EXPECT_EQ(background & 0x80, 0) << std::hex << "background step from 0x" << value;

    std::uint8_t cycled = start;
    for (int i = 0; i < 16; ++i) cycled = step_foreground(cycled);
    EXPECT_EQ(cycled, start) << std::hex << "sixteen foreground steps from 0x" << value;
    cycled = start;
    for (int i = 0; i < 8; ++i) cycled = step_background(cycled);
    // Eight steps restore the background but not the blink bit: 0x8E goes to 0x1E, on to 0x7E and
    // ends at 0x0E.
    EXPECT_EQ(cycled, start & 0x7F) << std::hex << "eight background steps from 0x" << value;
  }
}

}  // namespace
}  // namespace zaruz
