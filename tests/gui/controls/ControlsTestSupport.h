// Fixtures of the control tests: attribute lists built from (code, bytes) pairs, a widget that
// records the events it is sent, a key listener that records what the controls ask of it, and a
// cursor window that records the images it is given.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "gui/controls/Control.h"
#include "gui/window/Desktop.h"
#include "gui/window/Window.h"
#include "platform/Library/PoolLib.h"

namespace ctltest {

// An attribute list laid out as the layout tables give it: packed entries chained by pointer.
class AttributeList {
 public:
  AttributeList &Add(UINT32 Code, std::vector<UINT8> Bytes) {
    entries.push_back({Code, std::move(Bytes)});
    return *this;
  }
  AttributeList &Add32(UINT32 Code, UINT32 Value) {
    return Add(Code, {static_cast<UINT8>(Value), static_cast<UINT8>(Value >> 8), static_cast<UINT8>(Value >> 16),
                      static_cast<UINT8>(Value >> 24)});
  }
  AttributeList &Add16(UINT32 Code, UINT16 Value) {
    return Add(Code, {static_cast<UINT8>(Value), static_cast<UINT8>(Value >> 8)});
  }
  AttributeList &Add8(UINT32 Code, UINT8 Value) { return Add(Code, {Value}); }
  AttributeList &AddGuid(UINT32 Code, const EFI_GUID &Guid) {
    const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Guid);
    return Add(Code, std::vector<UINT8>(Bytes, Bytes + sizeof(EFI_GUID)));
  }
  // Builds the chained entries, each in its own exactly sized buffer (so a read past a value's
  // end is seen by the address sanitizer).
  const LAYOUT_ATTRIBUTE *Build() {
    buffers.clear();
    for (const auto &Entry : entries) {
      buffers.emplace_back(LAYOUT_ATTRIBUTE_HEADER_SIZE + Entry.second.size());
    }
    for (size_t Index = 0; Index < entries.size(); Index++) {
      auto *Attribute = reinterpret_cast<LAYOUT_ATTRIBUTE *>(buffers[Index].data());
      Attribute->Code = entries[Index].first;
      Attribute->Length = static_cast<UINT16>(entries[Index].second.size());
      Attribute->Next = Index + 1 < entries.size() ? reinterpret_cast<LAYOUT_ATTRIBUTE *>(buffers[Index + 1].data())
                                                   : nullptr;
      if (!entries[Index].second.empty()) {
        std::memcpy(buffers[Index].data() + LAYOUT_ATTRIBUTE_HEADER_SIZE, entries[Index].second.data(),
                    entries[Index].second.size());
      }
    }
    return buffers.empty() ? nullptr : reinterpret_cast<const LAYOUT_ATTRIBUTE *>(buffers[0].data());
  }

 private:
  std::vector<std::pair<UINT32, std::vector<UINT8>>> entries;
  std::vector<std::vector<UINT8>> buffers;
};

// A widget that records the events sent to it.
class EventRecorder : public CWidget {
 public:
  explicit EventRecorder(CWindow *Parent) : CWidget(Parent) {}
  VOID OnEvent(GUI_EVENT Event) override { events.push_back(Event); }
  std::vector<GUI_EVENT> events;
};

// A key listener that records registrations and answers focus queries with a fixed window.
class RecordingKeyListener final : public CKeyListener {
 public:
  VOID AddFocusable(CWindow *Window, BOOLEAN Enabled) override { added.push_back({Window, Enabled != 0}); }
  BOOLEAN QueryFocus(INT32 Kind, CWindow **Window) override {
    kinds.push_back(Kind);
    *Window = answer;
    return answer != nullptr;
  }
  VOID MoveFocusBlock(CWindow **Windows, INT32 Count) override { blocks.push_back(Count); }
  VOID InsertFocusables(CWindow *Anchor, CWindow **Windows, INT32 Count) override { inserts.push_back(Count); }
  VOID RemoveFocusables(CWindow *Anchor, CWindow **Windows, INT32 Count) override { removes.push_back(Count); }
  std::vector<std::pair<CWindow *, bool>> added;
  std::vector<INT32> kinds;
  std::vector<INT32> blocks, inserts, removes;
  CWindow *answer = nullptr;
};

// The desktop's cursor window, recording the images it is shown.
class CursorWindow final : public CWindow {
 public:
  CursorWindow() : CWindow(nullptr) {}
  VOID SetBackgroundImageById(const EFI_GUID *Guid, UINT16 ImageId) override { images.push_back(ImageId); }
  std::vector<UINT16> images;
};

// A root window of a screen's size; released at the end with everything under it.
struct Root {
  Root() {
    window = PoolNew<CWindow>(nullptr);
    window->SetWidth(800);
    window->SetHeight(600);
  }
  ~Root() { window->Release(); }
  CWindow *window;
};

// A control of type T under Parent, owned by its window.
template <typename T, typename... Args>
T *Make(CWindow *Parent, Args &&...Arguments) {
  T *Control = PoolNew<T>(Parent, std::forward<Args>(Arguments)...);
  Control->Release();
  return Control;
}

}  // namespace ctltest
