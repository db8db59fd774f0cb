// Fixtures of the list and tree tests: the real focus group as the application's key listener,
// rows that record the keys and focus notifications they get, a widget above the container that
// records what is passed up, and the clock and update steps that finish a scroll.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "gui/app/Animation.h"
#include "gui/input/FocusGroup.h"
#include "gui/input/InputDispatch.h"
#include "tests/gui/app/GuiAppTestSupport.h"
#include "tests/gui/controls/ControlsTestSupport.h"
#include "tests/gui/layout/LayoutTestSupport.h"

namespace listtest {

template <typename T>
T *Make(CWindow *Parent) {
  T *Made = PoolNew<T>(Parent);
  Made->Release();
  return Made;
}

// An item control that records its keys and focus notifications and passes keys on as the base does.
class Row : public CItemControl {
 public:
  explicit Row(CWindow *Parent) : CItemControl(Parent) {}
  BOOLEAN OnKey(KEY_ACTION Action) override {
    keys.push_back(Action);
    return CItemControl::OnKey(Action);
  }
  VOID OnFocusIn() override {
    focusIns++;
    CItemControl::OnFocusIn();
  }
  VOID OnFocusOut() override {
    focusOuts++;
    CItemControl::OnFocusOut();
  }
  std::vector<KEY_ACTION> keys;
  int focusIns = 0;
  int focusOuts = 0;
};

// A widget above the container: records the events that reach it.
class Outer : public CItemControl {
 public:
  explicit Outer(CWindow *Parent) : CItemControl(Parent) {}
  VOID OnEvent(GUI_EVENT Event) override { events.push_back(Event); }
  std::vector<GUI_EVENT> events;
};

// A key listener that counts the calls of its second operation.
class ReservedCounter final : public CKeyListener {
 public:
  VOID Reserved() override { calls++; }
  int calls = 0;
};

// The screen: a detached root, a recording widget on it, and the focus group registered.
struct Screen {
  explicit Screen(INT32 Width = 800, INT32 Height = 600) : root(Width, Height) {
    guitest::StartClock();
    slot = RegisterKeyListener(GetApplication(), &focus);
    focus.KeyListenerSlot = slot;
    outer = Make<Outer>(root.window);
    outer->Window->SetWidth(Width);
    outer->Window->SetHeight(Height);
  }
  ~Screen() {
    UnregisterKeyListener(GetApplication(), slot, &focus);
    gFocusedWindow = nullptr;
  }
  // A focusable row of the given size under Parent, registered with the focus group.
  Row *AddRow(CWindow *Parent, INT32 Width, INT32 Height, BOOLEAN Focusable = TRUE) {
    Row *Made = Make<Row>(Parent);
    Made->Window->SetWidth(Width);
    Made->Window->SetHeight(Height);
    if (Focusable) {
      Made->Window->SetFocusable(1);
      Made->Window->SetTabStop(1);
      Made->RegisterFocus();
    }
    return Made;
  }
  CWindow *Focused() { return focus.FocusedWindow(); }

  layouttest::Root root;
  CFocusGroup focus;
  INT32 slot;
  Outer *outer;
};

// Runs the animations to their end and the deferred updates.
inline void Settle(uint64_t Ms = 1000) {
  guitest::AdvanceMs(Ms);
  GetAnimationManager()->TickAnimations();
  layouttest::Flush();
}

}  // namespace listtest
