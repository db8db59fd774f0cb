// Fuzz target of the text drawer: display strings come from other drivers' HII packages, so
// colour escapes, line breaks, glyph markers and double-width characters in them are outside
// input. The text is drawn, wrapped, aligned, stripped and written as post messages on both
// screen geometries; the screen images must never be written out of bounds.
// fuzz-deps: $<LINK_GROUP:RESCAN,fw_engine,fw_screens,fw_boot,fw_update,fw_gui_widgets,fw_gui_layout,fw_gui_dialogs,fw_gui_controls,fw_gui_text,fw_gui_core,fw_host_core> fw_host_hii
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/HiiStrings.h"
#include "engine/text/PostMessages.h"
#include "engine/text/TextModeState.h"
#include "engine/text/TextScreen.h"
#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "host/hii/HostHii.h"
#include "platform/Library/PoolLib.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  if (EFI_ERROR(host::StartHiiDatabase())) {
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) {
    return 0;
  }
  // Byte 0: geometry; bytes 1-3: column, row and width; the rest: the UTF-16 text.
  bool narrow = (data[0] & 1) != 0;
  UINTN column = data[1];
  UINTN row = data[2] % 40;
  UINTN width = data[3] % 110;
  std::vector<CHAR16> text((size - 4) / 2 + 1, 0);
  for (size_t i = 0; i + 1 < size - 4; i += 2) {
    text[i / 2] = static_cast<CHAR16>(data[4 + i] | (data[5 + i] << 8));
  }
  const CHAR16 *string = text.data();

  // Every run starts with fresh screen images and glyph widths, and frees them again.
  if (EFI_ERROR(CreateScreenBuffers())) {
    std::abort();
  }
  gHiiFont = host::HiiFont();
  gMaxColumns = narrow ? 80 : 100;
  gMaxRows = narrow ? 24 : 31;
  DrawStringAt(column, row, string, static_cast<UINT8>(data[0] >> 1));
  DrawWrappedStringAt(column, row, width, 40, string, 0x1F);
  DrawAlignedStringAt(column, width, row, data[0] % 3, string, 0x07);
  FillRectangle(column, row, width, data[2], 0x30);
  DrawFrame(column, row, width, data[1] % 40, 0x4F, TRUE, TRUE);
  UINTN lines = 0;
  CHAR16 *wrapped = WrapStringToWidth(string, width, &lines);
  FreePoolAndClear(&wrapped);
  CHAR16 *stripped = StripEscapeSequences(string);
  FreePoolAndClear(&stripped);

  ResetPostMessageState();
  gPostMessageRow = row;
  gPostMessageColumn = column;
  (void)WritePostMessage(text.data(), (data[0] & 2) != 0);
  (void)WritePostMessage(text.data(), (data[0] & 4) != 0);
  ScrollPostMessageArea();
  ReserveLogoRows(data[3] % 40);
  RepackScreenBufferColumns(width % 100);

  ResetTextModeState();
  ResetHiiStringState();
  fuzz::CheckPoolAndReset();
  return 0;
}
