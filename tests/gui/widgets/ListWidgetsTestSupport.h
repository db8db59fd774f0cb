// Fixtures of the list, combo, date, time and clock widget tests: option lists in pool memory (the texts in exactly sized buffers,
// so a read past a text's end is seen by the address sanitizer), a recorder of item events, and
// a focus group registered as the application's key listener.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "gui/app/Application.h"
#include "gui/controls/ValueText.h"
#include "gui/input/FocusGroup.h"
#include "gui/input/InputDispatch.h"
#include "gui/input/PointerTracker.h"
#include "platform/Library/PoolLib.h"
#include "tests/gui/controls/ControlsTestSupport.h"

namespace widgettest {

using ctltest::AttributeList;
using ctltest::Make;
using ctltest::Root;

inline std::string Narrow(const CHAR16 *Text, size_t Length) {
  std::string Out;
  for (size_t i = 0; Text != nullptr && i < Length; i++) Out.push_back(static_cast<char>(Text[i]));
  return Out;
}

inline std::string Narrow(const CHAR16 *Text) {
  return Text == nullptr ? std::string() : Narrow(Text, std::char_traits<char16_t>::length(Text));
}

// A text in a buffer of exactly its length plus the terminator.
class ExactText {
 public:
  explicit ExactText(const std::u16string &Text) : buffer(new char16_t[Text.size() + 1]) {
    std::memcpy(buffer.get(), Text.c_str(), (Text.size() + 1) * sizeof(char16_t));
  }
  CHAR16 *get() const { return buffer.get(); }

 private:
  std::unique_ptr<char16_t[]> buffer;
};

// An option list of storage kind 202 in pool memory. The texts stay with the fixture; the record
// and its array go to a control with Give (a list box frees them), or are freed here.
class Options {
 public:
  Options(std::initializer_list<std::u16string> Texts, const char16_t *Display = nullptr) {
    for (const auto &Text : Texts) texts.emplace_back(Text);
    if (Display != nullptr) display = std::make_unique<ExactText>(Display);
    data = static_cast<OPTION_LIST_DATA *>(AllocateZeroPool(sizeof(OPTION_LIST_DATA)));
    data->Count = static_cast<UINT8>(texts.size());
    data->Options = static_cast<OPTION_ENTRY *>(AllocateZeroPool(sizeof(OPTION_ENTRY) * (texts.size() + 1)));
    for (size_t i = 0; i < texts.size(); i++) {
      data->Options[i].Value = i;
      data->Options[i].TextKind = ItemValueString;
      data->Options[i].Text = texts[i].get();
    }
    data->DisplayText = display != nullptr ? display->get() : nullptr;
  }
  ~Options() {
    if (owned) FreeItemData(nullptr, data, ItemStorageOptionList);
  }
  OPTION_LIST_DATA *Give() {
    owned = false;
    return data;
  }
  OPTION_LIST_DATA *Lend() { return data; }

 private:
  std::vector<ExactText> texts;
  std::unique_ptr<ExactText> display;
  OPTION_LIST_DATA *data;
  bool owned = true;
};

// A value buffer in pool memory, for a control that owns its bound value.
template <typename T>
VOID *PoolValue(T Value) {
  return AllocateCopyPool(sizeof(T), &Value);
}

// What an event callback was given.
struct Event {
  VOID *userData;
  INT32 code;
  VOID *detail;
  INT32 detailValue;  // The 32-bit value the detail points at, when it is not null.
};

struct EventLog {
  std::vector<Event> events;
  static EventLog *current;
  static UINTN Callback(VOID *UserData, ITEM_EVENT *Record, VOID *Detail, INTN Argument) {
    INT32 Value = Detail != nullptr ? *static_cast<INT32 *>(Detail) : 0;
    current->events.push_back({UserData, Record[0], Detail, Value});
    return 0;
  }
  EventLog() { current = this; }
  ~EventLog() { current = nullptr; }
  std::vector<INT32> Codes() const {
    std::vector<INT32> Out;
    for (const Event &E : events) Out.push_back(E.code);
    return Out;
  }
};
inline EventLog *EventLog::current = nullptr;

// The pointer tracker's focus group, the application's key listener: a window that is destroyed
// leaves it by itself.
struct Focus {
  Focus() : group(GetPointerTracker()->FocusGroup) {}
  CWindow *Focused() { return group->FocusedWindow(); }
  CFocusGroup *group;
};

// Some user data that passes the event gate.
inline VOID *UserData() { return reinterpret_cast<VOID *>(static_cast<UINTN>(0x1234)); }

}  // namespace widgettest
