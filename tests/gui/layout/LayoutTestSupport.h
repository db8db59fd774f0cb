// Fixtures of the layout tests: a detached root window, plain child windows of given sizes that
// are announced to the parent's observer, and a run of the update list.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "gui/app/Delegate.h"
#include "gui/window/Window.h"
#include "platform/Library/PoolLib.h"

namespace layouttest {

struct Root {
  explicit Root(INT32 Width = 800, INT32 Height = 600) {
    window = PoolNew<CWindow>(nullptr);
    window->SetWidth(Width);
    window->SetHeight(Height);
  }
  ~Root() {
    if (window != nullptr) window->Release();
  }
  CWindow *window;
};

// A window of the given size under Parent (owned by it), announced to the parent's observer.
inline CWindow *AddChild(CWindow *Parent, INT32 Width, INT32 Height, BOOLEAN Announce = TRUE) {
  CWindow *Child = PoolNew<CWindow>(Parent);
  Child->SetWidth(Width);
  Child->SetHeight(Height);
  if (Announce) Parent->NotifyChildAdded(Child);
  return Child;
}

inline std::vector<CWindow *> Children(CWindow *Parent) {
  std::vector<CWindow *> Result;
  for (CWindow *Child = Parent->FirstChild; Child != nullptr; Child = Child->NextSibling) Result.push_back(Child);
  return Result;
}

inline void Flush() { FlushDeferredUpdates(GetUpdateList()); }

}  // namespace layouttest
