// The GUI session's fonts.
#include "screens/session/GuiFonts.h"

#include "engine/HiiStrings.h"
#include "gui/gfx/SkGlyphCache.h"
#include "gui/gfx/SkStream.h"
#include "gui/gfx/SkTypeface.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/FirmwareVolume2.h"

GUI_FONT_ENTRY *gFontTable = nullptr;
UINT16 gFontCount = 0;

const EFI_GUID gGuiFontGuids[GUI_FONT_MAX] = {GUI_FONT_DEFAULT_GUID, GUI_FONT_REGULAR_GUID, GUI_FONT_SEMIBOLD_GUID};

// Starts from an empty table, so it can be called again without leaking the earlier fonts. Entries
// are packed: if the second font is missing, the third lands at index 1, so an index here need not
// match gGuiFontGuids and the entry's Guid tells which font it is.
EFI_STATUS LoadGuiFonts(VOID) {
  ReleaseGuiFonts();
  gFontTable = static_cast<GUI_FONT_ENTRY *>(AllocateZeroPool(GUI_FONT_MAX * sizeof(GUI_FONT_ENTRY)));
  if (gFontTable == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (const EFI_GUID &Guid : gGuiFontGuids) {
    UINTN HandleCount = 0;
    EFI_HANDLE *Handles = nullptr;
    // The handles are located again for each font because the reader frees the array. Failure here
    // does not depend on the font, so the loop stops instead of trying the next one.
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &HandleCount,
                                          &Handles))) {
      break;
    }
    VOID *Data = nullptr;
    UINTN Size = 0;
    // The handle array is freed by the reader in every case.
    if (EFI_ERROR(ReadFvRawSection(&Guid, &Data, &Size, HandleCount, Handles)) || Data == nullptr) {
      continue;
    }
    if (Size == 0) {
      FreePool(Data);
      continue;
    }
    // The stream only refers to Data, so Data has to outlive both the stream and the typeface.
    SkMemoryStream *Stream = SkMemoryStream::Create(Data, Size, false);
    SkTypeface *Typeface = Stream != nullptr ? SkTypeface::CreateFromStream(Stream) : nullptr;
    if (Typeface == nullptr) {
      if (Stream != nullptr) {
        Stream->unref();
      }
      FreePool(Data);
      continue;
    }
    GUI_FONT_ENTRY *Entry = &gFontTable[gFontCount++];
    Entry->Guid = Guid;
    Entry->Data = Data;
    Entry->Stream = Stream;
    Entry->Typeface = Typeface;
  }
  return EFI_SUCCESS;
}

VOID ReleaseGuiFonts(VOID) {
  // Glyph caches not in use hold their typeface: drop them before the font data goes.
  SkGlyphCache::SetCacheUsed(0);
  // The null test covers the call that LoadGuiFonts makes before any table exists.
  for (UINT16 Index = 0; gFontTable != nullptr && Index < gFontCount; Index++) {
    GUI_FONT_ENTRY *Entry = &gFontTable[Index];
    // Typeface, stream, data: each is let go before the thing it reads from.
    if (Entry->Typeface != nullptr) {
      Entry->Typeface->unref();
    }
    if (Entry->Stream != nullptr) {
      Entry->Stream->unref();
    }
    if (Entry->Data != nullptr) {
      FreePool(Entry->Data);
    }
  }
  FreePoolAndClear(&gFontTable);
  gFontCount = 0;
}
