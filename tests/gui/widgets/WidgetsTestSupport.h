// Fixtures of the widget tests: a window that records the images it is shown (swapped in for a
// widget's own window while a state is checked), an event callback that records codes and
// details, the built-in font in the font table (so labels measure their texts), and the image
// manager's state reset.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/seams/ScreensSeam.h"
#include "gui/gfx/SkGlyphCache.h"
#include "gui/gfx/SkGraphics.h"
#include "gui/gfx/SkStream.h"
#include "gui/gfx/SkTypeface.h"
#include "gui/resources/ImageManager.h"
#include "gui/widgets/ClickDelegate.h"
#include "gui/window/Window.h"
#include "host/core/HostCore.h"
#include "platform/Library/PoolLib.h"
#include "tests/gui/controls/ControlsTestSupport.h"

namespace widgettest {

using ctltest::AttributeList;
using ctltest::Make;
using ctltest::Root;

// The image manager's caches and the graphics layer go down with every test's core.
inline const bool kStateResetRegistered = [] {
  host::RegisterStateReset("gui/widgets", [] {
    ResetImageManagerState();
    SkGraphics::Term();
  });
  return true;
}();

// An image shown on a window: the first 32 bits of its GUID and its id.
struct Shown {
  UINT32 guid;
  UINT16 id;
  bool operator==(const Shown &Other) const { return guid == Other.guid && id == Other.id; }
};

inline std::ostream &operator<<(std::ostream &Out, const Shown &Image) {
  return Out << "{" << std::hex << Image.guid << std::dec << ", " << Image.id << "}";
}

// A detached window that records the images it is given.
class SpyWindow final : public CWindow {
 public:
  SpyWindow() : CWindow(nullptr) {}
  VOID SetBackgroundImageById(const EFI_GUID *Guid, UINT16 ImageId) override {
    images.push_back({Guid != nullptr ? Guid->Data1 : 0, ImageId});
  }
  // The last image shown, or {0, 0}.
  Shown Last() const { return images.empty() ? Shown{0, 0} : images.back(); }
  std::vector<Shown> images;
};

// Puts a spy in a widget's window slot for the life of this object (the size is copied).
class Swap {
 public:
  explicit Swap(CWindow *&Slot) : slot(Slot), original(Slot) {
    spy = PoolNew<SpyWindow>();
    if (original != nullptr) {
      spy->SetWidth(original->GetWidth());
      spy->SetHeight(original->GetHeight());
      spy->SetAlpha(original->GetAlpha());
    }
    Slot = spy;
  }
  ~Swap() {
    slot = original;
    spy->Release();
  }
  SpyWindow *operator->() { return spy; }
  SpyWindow *spy;

 private:
  CWindow *&slot;
  CWindow *original;
};

// The events the controls fire: the code and the 32-bit detail (-1 for a null detail).
struct Fired {
  INT32 code;
  INT64 detail;
  bool operator==(const Fired &Other) const { return code == Other.code && detail == Other.detail; }
};

inline std::ostream &operator<<(std::ostream &Out, const Fired &Event) {
  return Out << "{" << Event.code << ", " << Event.detail << "}";
}

inline std::vector<Fired> gFired;

inline UINTN RecordEvent(VOID *UserData, ITEM_EVENT *Event, VOID *Pointer, INTN Argument) {
  gFired.push_back({Event[0], Pointer != nullptr ? *static_cast<INT32 *>(Pointer) : -1});
  return 0;
}

// Makes a control report to RecordEvent with valid user data.
inline void Listen(CItemControl *Control) {
  gFired.clear();
  Control->SetEventCallback(RecordEvent);
  Control->SetUserData(reinterpret_cast<VOID *>(static_cast<UINTN>(0x1234)));
}

inline EFI_GUID MakeGuid(UINT32 Data1) { return {Data1, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// The built-in UI font as entry 0 of the font table.
class FontTable {
 public:
  FontTable() {
    // The font package the build embeds as the built-in font.
    std::ifstream In("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf", std::ios::binary);
    std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(Bytes.empty());
    gFontTable = static_cast<GUI_FONT_ENTRY *>(AllocateZeroPool(sizeof(GUI_FONT_ENTRY)));
    GUI_FONT_ENTRY &Entry = gFontTable[0];
    gFontCount = 1;
    Entry.Guid = MakeGuid(0xF0F0);
    Entry.Data = AllocateCopyPool(Bytes.size(), Bytes.data());
    Entry.Stream = SkMemoryStream::Create(Entry.Data, Bytes.size(), false);
    Entry.Typeface = SkTypeface::CreateFromStream(Entry.Stream);
    EXPECT_NE(Entry.Typeface, nullptr);
  }
  ~FontTable() {
    SkGlyphCache::SetCacheUsed(0);
    gFontTable[0].Typeface->unref();
    gFontTable[0].Stream->unref();
    FreePool(gFontTable[0].Data);
    FreePoolAndClear(&gFontTable);
    gFontCount = 0;
  }
};

// A UTF-16 text in pool memory (a value for a control to own).
inline VOID *PoolText(const char16_t *Text) {
  size_t Length = std::char_traits<char16_t>::length(Text);
  return AllocateCopyPool((Length + 1) * sizeof(CHAR16), Text);
}

template <typename T>
inline VOID *PoolValue(T Value) {
  return AllocateCopyPool(sizeof(T), &Value);
}

}  // namespace widgettest
