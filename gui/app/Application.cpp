// The application object, its deferred actions and timer owners, and the main and modal loops.
#include "gui/app/Application.h"

#include "engine/forms/PageChanges.h"
#include "engine/seams/ScreensSeam.h"
#include "gui/app/Clock.h"
#include "gui/app/Delegate.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

UINT8 gModalSingleTurn = 0;

namespace {

CApplication *mApplication = nullptr;

// Steps 1 to 4 of every turn: the due deferred actions, then the input and the timers.
VOID RunTurnStart(CApplication *Application) {
  if (Application->PaintPending) {
    Application->PaintPending = 0;
    FireDeferredAction(Application, DEFERRED_ACTION_PAINT);
  }
  // An idle turn (nothing to paint) goes straight on: the loop polls every device each turn and
  // needs no pause of its own.
  if (Application->ComposePending) {
    Application->ComposePending = 0;
    FireDeferredAction(Application, DEFERRED_ACTION_COMPOSE);
  }
  if (Application->AnimationPending) {
    Application->AnimationPending = 0;
    FireDeferredAction(Application, DEFERRED_ACTION_ANIMATE);
  }
  PollKeyboard(Application);
  PollPointer(Application);
  RunTimers(Application);
}

// Step 6 of a main-loop turn: the engine's queued HII package changes.
VOID DrainPackageChanges(VOID) {
  if (gDriverCallActive && gPageChangeDrainActive) {
    return;
  }
  if (!gPageChangesPending && (gPageChangeQueue == nullptr || gPageChangeQueue->First == nullptr)) {
    return;
  }
  (VOID) ProcessHiiPackageChanges();
  while (gPageChangeQueue != nullptr && gPageChangeQueue->First != nullptr) {
    PAGE_CHANGE_NODE *Node = gPageChangeQueue->First;
    ApplyPageChange(Node);
    UnlinkPageChangeNode(Node);
  }
  gPageChangesPending = 0;
}

}  // namespace

CApplication *PeekApplication(VOID) { return mApplication; }

CApplication *GetApplication(VOID) {
  if (mApplication != nullptr) {
    return mApplication;
  }
  mApplication = static_cast<CApplication *>(AllocateZeroPool(sizeof(CApplication)));
  if (mApplication == nullptr) {
    return nullptr;
  }
  EFI_SIMPLE_POINTER_PROTOCOL *SimplePointer = nullptr;
  if (gBS != nullptr &&
      !EFI_ERROR(gBS->LocateProtocol(&gEfiSimplePointerProtocolGuid, nullptr,
                                     reinterpret_cast<VOID **>(&SimplePointer))) &&
      SimplePointer != nullptr) {
    mApplication->SimplePointer = SimplePointer;
    if (SimplePointer->Mode != nullptr) {
      mApplication->ResolutionX = static_cast<UINT32>(SimplePointer->Mode->ResolutionX);
      mApplication->ResolutionY = static_cast<UINT32>(SimplePointer->Mode->ResolutionY);
    }
  }
  if (gBS != nullptr && gST != nullptr && gST->ConsoleInHandle != nullptr) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gKeyCodeProtocolGuid, &Interface))) {
      mApplication->KeyCode = static_cast<KEY_CODE_PROTOCOL *>(Interface);
    } else {
      mApplication->KeyCode = nullptr;
      Interface = nullptr;
      if (!EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid, &Interface))) {
        mApplication->TextInputEx = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *>(Interface);
      }
    }
  }
  return mApplication;
}

VOID RunMainLoop(CApplication *Application) {
  if (Application == nullptr) {
    return;
  }
  Application->MainExitFlag = 0;
  do {
    RunTurnStart(Application);
    if (gPendingPageShow.Pending) {
      LAYOUT_NODE *Node = gPendingPageShow.Node;
      VOID *Argument = gPendingPageShow.Argument;
      ShowLayoutPage(Node, Argument);
      gPendingPageShow.Pending = 0;
    }
    DrainPackageChanges();
    FlushDeferredUpdates(GetUpdateList());
    GUI_POINTER_DEVICE *Device = Application->PointerDevice;
    if (Device != nullptr && Device->Protocol != nullptr && Device->Protocol->Periodic != nullptr) {
      Device->Protocol->Periodic(Device);
    }
  } while (!Application->MainExitFlag);
}

VOID RunModalLoop(CApplication *Application) {
  if (Application == nullptr) {
    return;
  }
  // The flag belongs to the loop this one interrupts (a dialog may open a nested dialog from its
  // own handler); it is kept aside and given back, so closing the inner dialog ends this loop only.
  UINT8 OuterExitFlag = Application->ModalExitFlag;
  Application->ModalExitFlag = 0;
  do {
    RunTurnStart(Application);
    FlushDeferredUpdates(GetUpdateList());
    if (gModalSingleTurn == 1) {
      Application->ModalExitFlag = 1;
    }
  } while (!Application->ModalExitFlag);
  Application->ModalExitFlag = OuterExitFlag;
}

INT32 RegisterDeferredAction(CApplication *Application, CDeferredActionHandler *Handler, INT32 Code,
                             INT32 Argument) {
  if (Application == nullptr || Handler == nullptr) {
    return -1;
  }
  for (INT32 Slot = 0; Slot < GUI_DEFERRED_ACTION_COUNT; Slot++) {
    DEFERRED_ACTION &Action = Application->DeferredActions[Slot];
    if (Action.Handler == nullptr) {
      Action.Handler = Handler;
      Action.Code = Code;
      Action.Argument = Argument;
      return Slot;
    }
  }
  return -1;
}

VOID UnregisterDeferredActions(CApplication *Application, CDeferredActionHandler *Handler) {
  if (Application == nullptr) {
    return;
  }
  for (DEFERRED_ACTION &Action : Application->DeferredActions) {
    if (Action.Handler == Handler) {
      Action = {};
    }
  }
}

VOID FireDeferredAction(CApplication *Application, INT32 Code) {
  for (INT32 Slot = 0; Slot < GUI_DEFERRED_ACTION_COUNT; Slot++) {
    DEFERRED_ACTION &Action = Application->DeferredActions[Slot];
    if (Action.Handler != nullptr && Action.Code == Code) {
      Action.Handler->OnAction(Code, Action.Argument);
    }
  }
}

INT32 RegisterTimerOwner(CApplication *Application, CTimerOwner *Owner, INT32 Interval) {
  if (Application == nullptr || Owner == nullptr || Interval <= 0) {
    return -1;
  }
  for (INT32 Slot = 0; Slot < GUI_TIMER_OWNER_COUNT; Slot++) {
    GUI_TIMER_OWNER &Timer = Application->TimerOwners[Slot];
    if (Timer.Object == nullptr) {
      Timer.Object = Owner;
      Timer.Interval = Interval;
      // Counting starts now, so the first turn does not catch up on the time before.
      Timer.LastTick = GetClockMilliseconds();
      return Slot;
    }
  }
  return -1;
}

VOID RunTimers(CApplication *Application) {
  INT64 Now = GetClockMilliseconds();
  for (GUI_TIMER_OWNER &Timer : Application->TimerOwners) {
    // One tick per whole interval elapsed, the remainder carried over. The last-tick time moves
    // before each tick, so that a modal loop run from a tick (which runs the timers itself)
    // never has the same intervals counted twice; time is the difference of the low 32 bits.
    while (Timer.Object != nullptr && Timer.Interval > 0) {
      INT32 Elapsed = static_cast<INT32>(static_cast<UINT32>(Now) - static_cast<UINT32>(Timer.LastTick));
      if (Elapsed < Timer.Interval) {
        break;
      }
      Timer.LastTick += Timer.Interval;
      Timer.Object->TickTimers();
    }
  }
}

VOID ResetGuiApplicationState(VOID) {
  FreePoolAndClear(&mApplication);
  gModalSingleTurn = 0;
}
