#include "installer/slot_table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/library_layout.h"

namespace slotput::installer {
namespace {

using namespace test_support::layout;

TEST(SlotTable, AcceptsOneToFortyNineButTwentyFourThirtyFourThirtyNine) {
  struct Case {
    float s;
    bool accepted;
  };
  const Case cases[] = {{1, true},       {49, true},    {0, false},    {0.99f, false},
                        {49.01f, false}, {24, false},   {34, false},   {39, false},
                        {-3, false},     {50, false},   {23.5f, true}, {24.5f, true},
                        {33.7f, true},   {38.9f, true}, {1.4f, true},  {-0.0f, false}};
  for (const Case& c : cases) EXPECT_EQ(slot_accepted(c.s), c.accepted) << c.s;
}

TEST(SlotTable, PositionsFollowTheRegionRule) {
  // From one slot to the next +1168, after the double-size slots +2320.
  float expected = kSlot1;
  for (int s = 1; s <= 49; ++s) {
    EXPECT_EQ(slot_position(static_cast<float>(s)), expected) << s;
    const bool double_size = s == 24 || s == 27 || s == 34 || s == 36 || s == 39;
    expected += double_size ? 2320 : kRegionLength;
  }
}

TEST(SlotTable, FractionsRoundHalfToEven) {
  struct Case {
    float s;
    int entry;
  };
  const Case cases[] = {{1.4f, 1},    {1.5f, 2},   {2.5f, 2},   {3.5f, 4},   {23.5f, 24},
                        {24.5f, 24},  {33.7f, 34}, {48.5f, 48}, {26.6f, 27}, {38.5f, 38},
                        {48.51f, 49}, {1.0f, 1},   {49.0f, 49}};
  for (const Case& c : cases) EXPECT_EQ(slot_entry(c.s), c.entry) << c.s;
  EXPECT_EQ(slot_position(24.5f), kSlot24);
  EXPECT_EQ(slot_position(33.7f), kSlot34);
}

TEST(SlotTable, CompanionOnlyForExactTwentySevenAndThirtySix) {
  EXPECT_EQ(companion_position(27), kSlot27Companion);
  EXPECT_EQ(companion_position(36), kSlot36Companion);
  EXPECT_FALSE(companion_position(26.6f));
  EXPECT_FALSE(companion_position(27.4f));
  EXPECT_FALSE(companion_position(34));
  EXPECT_FALSE(companion_position(1));
}

TEST(SlotTable, RegionEndsAtTheNextEntry) {
  EXPECT_EQ(region_end(1), kSlot2);
  EXPECT_EQ(region_end(24), kSlot25);
  EXPECT_EQ(region_end(27), kSlot28);
  EXPECT_EQ(region_end(48), kSlot49);
  EXPECT_EQ(region_end(49), kSlot49 + kRegionLength);
}

}  // namespace
}  // namespace slotput::installer
