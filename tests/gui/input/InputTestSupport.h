// Helpers of the input tests: windows that trace every input call they get, scripted key and
// pointer devices, and a page of traced windows under a hit-test root.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/app/Application.h"
#include "gui/input/FocusGroup.h"
#include "gui/input/InputDispatch.h"
#include "gui/input/PointerTracker.h"
#include "gui/window/Window.h"
#include "host/core/HostCore.h"
#include "platform/Library/PoolLib.h"

namespace inputtest {

using Trace = std::vector<std::string>;

// A window that appends "name:event" (with the window-relative point for pointer events) to a
// trace, and answers OnKey as told.
class TracedWindow : public CWindow {
 public:
  TracedWindow(CWindow *Parent, Trace *Log, const char *Name) : CWindow(Parent), log(Log), name(Name) {}
  BOOLEAN OnKey(KEY_ACTION Action) override {
    log->push_back(name + ":key" + std::to_string(Action));
    return handlesKeys;
  }
  VOID OnFocusIn() override { log->push_back(name + ":focusin"); }
  VOID OnFocusOut() override { log->push_back(name + ":focusout"); }
  BOOLEAN OnPointerPress(INT32 X, INT32 Y, UINT32 B, CWindow *Hit) override { return Note("press", X, Y); }
  BOOLEAN OnPointerRelease(INT32 X, INT32 Y, UINT32 B, CWindow *Hit) override { return Note("release", X, Y); }
  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 B, CWindow *Hit) override { return Note("click", X, Y); }
  BOOLEAN OnReleaseOutside(INT32 X, INT32 Y, UINT32 B, CWindow *Hit) override { return Note("outside", X, Y); }
  BOOLEAN OnDrag(INT32 X, INT32 Y, UINT32 B, CWindow *Hit) override { return Note("drag", X, Y); }
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 B, CWindow *Hit) override { return Note("hover", X, Y); }
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 B, CWindow *Hit) override { return Note("leave", X, Y); }
  BOOLEAN OnSecondaryPress(INT32 X, INT32 Y, UINT32 B, CWindow *Hit) override { return Note("press2", X, Y); }
  BOOLEAN OnSecondaryRelease(INT32 X, INT32 Y, UINT32 B, CWindow *Hit) override { return Note("release2", X, Y); }
  BOOLEAN OnThirdButton(INT32 X, INT32 Y, UINT32 B, CWindow *Hit) override { return Note("third", X, Y); }

  Trace *log;
  std::string name;
  BOOLEAN handlesKeys = FALSE;

 private:
  BOOLEAN Note(const char *Event, INT32 X, INT32 Y) {
    log->push_back(name + ":" + Event + "@" + std::to_string(X) + "," + std::to_string(Y));
    return TRUE;
  }
};

// Makes a traced window at a place under Parent (owned by the parent), a pointer target.
inline TracedWindow *MakeTraced(CWindow *Parent, Trace *Log, const char *Name, INT32 X, INT32 Y, INT32 W, INT32 H) {
  auto *Window = PoolNew<TracedWindow>(Parent, Log, Name);
  Window->SetWidth(W);
  Window->SetHeight(H);
  Window->SetX(X);
  Window->SetY(Y);
  Window->SetPointerTarget(1);
  return Window;
}

// A pointer device that hands out scripted reports, one a poll.
struct ScriptedPointer {
  GUI_POINTER_DEVICE Device;
  std::vector<GUI_POINTER_REPORT> Reports;
  static EFI_STATUS EFIAPI Poll(GUI_POINTER_DEVICE *Device, GUI_POINTER_REPORT *Report) {
    auto *Script = reinterpret_cast<ScriptedPointer *>(Device);
    if (Script->Reports.empty()) return EFI_NOT_READY;
    *Report = Script->Reports.front();
    Script->Reports.erase(Script->Reports.begin());
    return EFI_SUCCESS;
  }
  ScriptedPointer() : Device{Poll, nullptr} {}
};
static_assert(offsetof(ScriptedPointer, Device) == 0);

inline GUI_POINTER_REPORT At(INT32 X, INT32 Y, UINT8 Primary = 0, UINT8 Secondary = 0, UINT8 Third = 0) {
  return GUI_POINTER_REPORT{X, Y, Primary, Secondary, Third, 0, 0};
}

// A page: a hit-test root of 200 x 200 with the tracker pointed at it.
struct Page {
  Page() {
    tracker = GetPointerTracker();
    root = PoolNew<TracedWindow>(nullptr, &log, "root");
    root->SetWidth(200);
    root->SetHeight(200);
    EXPECT_EQ(tracker->PushHitTestRoot(root), EFI_SUCCESS);
  }
  ~Page() {
    if (root != nullptr) root->Release();
  }
  // Plays reports through the application's pointer poll, one a turn.
  void Play(const std::vector<GUI_POINTER_REPORT> &Reports) {
    CApplication *Application = GetApplication();
    ScriptedPointer Script;
    Script.Reports = Reports;
    Application->PointerDevice = &Script.Device;
    while (!Script.Reports.empty()) PollPointer(Application);
    Application->PointerDevice = nullptr;
  }
  Trace log;
  CPointerTracker *tracker;
  TracedWindow *root;
};

}  // namespace inputtest
