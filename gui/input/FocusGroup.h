// The focus group: the key listener that holds the focus order of the shown page's windows and
// gives each key action to the focused window, then to its ancestors, else to the active page.
#pragma once

#include "gui/app/Application.h"

// Windows given to one block operation at most.
#define FOCUS_BLOCK_LIMIT 20

// Kinds of QueryFocus.
#define FOCUS_QUERY_PREVIOUS 1       // Next enabled node toward earlier registration.
#define FOCUS_QUERY_NEXT 2           // Next enabled node toward later registration.
#define FOCUS_QUERY_FIRST 3          // The first node.
#define FOCUS_QUERY_LAST 4           // The last node.
#define FOCUS_QUERY_LAST_ENABLED 5   // The last node if enabled, else the nearest enabled before it.
#define FOCUS_QUERY_FIRST_ENABLED 6  // The first node if enabled, else the nearest enabled after it.
#define FOCUS_QUERY_FOCUSED 7        // The focused node.

// One focusable window in registration order.
struct FOCUS_NODE {
  UINT8 Enabled;
  CWindow *Window;
  FOCUS_NODE *Next;      // Registered later.
  FOCUS_NODE *Previous;  // Registered earlier.
};

class CFocusGroup final : public CKeyListener {
 public:
  CFocusGroup();
  CFocusGroup(const CFocusGroup &) = delete;
  CFocusGroup &operator=(const CFocusGroup &) = delete;
  ~CFocusGroup();

  VOID OnKeyAction(KEY_ACTION Action) override;
  VOID AddFocusable(CWindow *Window, BOOLEAN Enabled) override;
  VOID FocusFirst() override;
  VOID MoveFocusBlock(CWindow **Windows, INT32 Count) override;
  VOID InsertFocusables(CWindow *Anchor, CWindow **Windows, INT32 Count) override;
  VOID RemoveFocusables(CWindow *Anchor, CWindow **Windows, INT32 Count) override;
  VOID ClearFocus() override;
  VOID EnsureFocus() override;
  VOID SetFocus(CWindow *Window) override;
  VOID Blur(CWindow *Window) override;
  BOOLEAN QueryFocus(INT32 Kind, CWindow **Window) override;

  /** The node of a window, or null. **/
  FOCUS_NODE *FindNode(CWindow *Window);
  /** The focused window, or null. **/
  CWindow *FocusedWindow() { return FocusedNode != nullptr ? FocusedNode->Window : nullptr; }
  /** Frees a destroyed window's node without calling it (see ForgetInputWindow). **/
  VOID ForgetWindow(CWindow *Window);

  FOCUS_NODE *LastNode;
  FOCUS_NODE *FirstNode;
  FOCUS_NODE *FocusedNode;
  INT32 NodeCount;
  INT32 KeyListenerSlot;  // -1 when not registered.

 private:
  VOID Unlink(FOCUS_NODE *Node);
  VOID LinkAfter(FOCUS_NODE *Before, FOCUS_NODE *Node);
  VOID FreeAllNodes();
};
