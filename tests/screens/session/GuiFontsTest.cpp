// The session's fonts: read by file GUID from the driver's firmware volume into the font table.
#include <gtest/gtest.h>

#include "gui/gfx/SkGraphics.h"
#include "gui/gfx/SkTypeface.h"
#include "host/core/HostCore.h"
#include "host/fv/HostFirmwareVolume.h"
#include "platform/Library/UefiLib.h"
#include "screens/session/GuiFonts.h"

namespace {

const bool sGfxReset = [] {
  host::RegisterStateReset("gui/gfx", [] {
    ReleaseGuiFonts();
    SkGraphics::Term();
  });
  return true;
}();

TEST(GuiFonts, LoadsTheDriversThreeFontsInOrder) {
  // Without a volume that carries them: an empty table, not an error.
  ASSERT_EQ(LoadGuiFonts(), EFI_SUCCESS);
  EXPECT_EQ(gFontCount, 0);
  EFI_HANDLE volume = nullptr;
  ASSERT_EQ(host::fv::InstallFirmwareVolumeFromFile(FW_DRIVER_FV, &volume), EFI_SUCCESS);
  ASSERT_EQ(LoadGuiFonts(), EFI_SUCCESS);
  ASSERT_EQ(gFontCount, 3);
  for (UINT16 index = 0; index < 3; index++) {
    EXPECT_TRUE(gFontTable[index].Guid == gGuiFontGuids[index]);
    ASSERT_NE(gFontTable[index].Typeface, nullptr);
    EXPECT_GT(gFontTable[index].Typeface->countGlyphs(), 200);
  }
  // The default face speaks every language: far more glyphs than a Latin face.
  EXPECT_GT(gFontTable[0].Typeface->countGlyphs(), gFontTable[1].Typeface->countGlyphs());
  ReleaseGuiFonts();
  EXPECT_EQ(gFontTable, nullptr);
  EXPECT_EQ(gFontCount, 0);
}

}  // namespace
