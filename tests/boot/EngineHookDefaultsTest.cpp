// The board's defaults of the colour, pointer and load-defaults hooks, through the real table.
#include <gtest/gtest.h>

#include "engine/Hooks.h"
#include "engine/seams/BootSeam.h"

namespace {

TEST(EngineHookDefaults, ColorsGoToEveryNonNullPlace) {
  const UINT8 expected[15] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01,
                              0x70, 0x0F, 0x01, 0x10, 0x0F, 0x0F, 0x10};
  UINT8 Attributes[15];
  UINT8 *Places[15];
  for (int i = 0; i < 15; i++) {
    Attributes[i] = 0xEE;
    Places[i] = (i % 4 == 1) ? nullptr : &Attributes[i];
  }
  EXPECT_EQ(RunGetColorsHook(Places), EFI_SUCCESS);
  for (int i = 0; i < 15; i++) {
    EXPECT_EQ(Attributes[i], (i % 4 == 1) ? 0xEE : expected[i]) << "place " << i + 1;
  }
  UINT8 *None[15] = {};
  EXPECT_EQ(GetDefaultColors(None[0], None[1], None[2], None[3], None[4], None[5], None[6], None[7], None[8],
                             None[9], None[10], None[11], None[12], None[13], None[14]),
            EFI_SUCCESS);
}

TEST(EngineHookDefaults, PointerKindsBecomeKeyActions) {
  const KEY_ACTION expected[] = {0, 13, 20, 0, 9, 0, 21, 0, 0, 22, 0, 0xFF};
  for (UINT32 kind = 0; kind < 12; kind++) {
    POINTER_EVENT_RECORD Event = {5, 7, kind == 11 ? 0xFFFFFFFFu : kind};
    KEY_ACTION want = kind == 11 ? 0 : expected[kind];
    EXPECT_EQ(RunMapMouseActionHook(&Event), want) << "kind " << Event.ButtonCode;
  }
  EXPECT_EQ(RunMapMouseActionHook(nullptr), KEY_ACTION_NONE);
  EXPECT_EQ(MapMouseActionDefault(nullptr), KEY_ACTION_NONE);
}

TEST(EngineHookDefaults, LoadDefaultsHookReachesTheEngine) {
  // The engine's defaults loader is not built yet; the hook runs it and returns without effect.
  RunLoadDefaultsHook(nullptr, nullptr);
}

}  // namespace
