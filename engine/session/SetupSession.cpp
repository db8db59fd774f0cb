// Setup sessions and the engine's tear-down.
#include "engine/session/SetupSession.h"

#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/cache/VariableCache.h"
#include "engine/cache/VariableRules.h"
#include "engine/defaults/DefaultsCache.h"
#include "engine/formsets/DynamicFormsets.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/session/DriverCallbacks.h"
#include "engine/session/EngineEntry.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/TextApplication.h"
#include "engine/text/TextModeState.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/DebugTrace.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/SimpleTextIn.h"
#include "platform/Protocol/SimpleTextOut.h"
#include "platform/Protocol/StatusCode.h"

UINT8 gInSetup = 0;
UINT32 gEnterSetupSignalled = 0;

namespace {

// JOXVYKSetup: two 40-byte password fields and one flag byte.
constexpr UINTN kSetupPasswordsSize = 81;
// An idle turn of the text-mode session's loop waits this long for input (100 ns units: 10 ms).
constexpr UINT64 kTextTurnTicks = 100000;

// Entry 5 of a defaults cache takes the stored value again.
VOID ReloadDefaultsEntry(VARIABLE_CACHE_ENTRY *Cache, UINTN Count, UINT32 Index) {
  if (Cache == nullptr || Index >= Count) {
    return;
  }
  UINTN Size = 0;
  VOID *Data = LoadVariableData(Index, &Size);
  if (Data == nullptr) {
    return;
  }
  FreePoolAndClear(&Cache[Index].Data);
  Cache[Index].Data = Data;
  Cache[Index].Size = Size;
}

}  // namespace

EFI_STATUS LoadSessionModel(VOID) {
  EFI_STATUS Status = LoadDynamicFormsets();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  InvokeCallbackForAllControls(CALLBACK_SELECTOR_FORM_OPEN);
  Status = LoadDefaultsCaches();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = LoadVariableCache(&gVariableCache, gStdDefaultsCache);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  InvokeCallbackForAllControls(CALLBACK_SELECTOR_RETRIEVE);
  return EFI_SUCCESS;
}

EFI_STATUS RunSetupSession(VOID) {
  gInSetup = 1;
  RefreshVersionString();
  EFI_STATUS Status = RunGuiSession(gImageHandle, gST);
  if (Status == EFI_NOT_FOUND) {
    // No graphical session on this board: the engine's own text-mode pages are the session.
    DebugTrace("setup engine: setup session: no graphical session (%r); text-mode session", Status);
    Status = RunTextModeSession();
    DebugTrace("setup engine: text-mode session ended: %r", Status);
  } else {
    DebugTrace("setup engine: graphical setup session ended: %r", Status);
  }
  gInSetup = 0;
  return Status;
}

EFI_STATUS RunTextModeSession(VOID) {
  // As the graphical session's start-up does: the enter-setup signal and hook (the setup
  // password) come first.
  SignalEnterSetup();
  EFI_STATUS Status = LocateHiiProtocols();
  if (!EFI_ERROR(Status)) {
    Status = LoadSessionModel();
  }
  if (!EFI_ERROR(Status)) {
    Status = StartTextApplication();
  }
  if (!EFI_ERROR(Status)) {
    // While no input waits, the loop sleeps until a key arrives or a short timer expires (the
    // application's own timers tick meanwhile).
    EFI_EVENT Tick = nullptr;
    (void)CreateTimerEvent(&Tick, nullptr, nullptr, TimerPeriodic, kTextTurnTicks, TPL_CALLBACK);  // None: poll.
    EFI_STATUS Turn;
    BOOLEAN Draw = TRUE;
    while ((Turn = RunTextTurn(&Draw)) == EFI_SUCCESS || Turn == EFI_NOT_READY) {
      if (Turn != EFI_NOT_READY) {
        continue;
      }
      EFI_EVENT Events[2];
      UINTN Count = 0;
      if (Tick != nullptr) Events[Count++] = Tick;
      if (gST->ConIn != nullptr) Events[Count++] = gST->ConIn->WaitForKey;
      UINTN Signalled = 0;
      if (Tick == nullptr || EFI_ERROR(gBS->WaitForEvent(Count, Events, &Signalled))) {
        (void)gBS->Stall(kTextTurnTicks / 10);  // Stall cannot fail for a positive time.
      }
    }
    (void)CloseTimerEvent(&Tick);
    StopTextApplication();
  }
  return TearDownSetupEngine(Status);
}

EFI_STATUS TearDownSetupEngine(EFI_STATUS Status) {
  // 1. The text-mode application: kept (its exit flag cleared) once the handshake ran more than
  // twice in this boot, destroyed otherwise.
  if (gEngineApplication != nullptr) {
    if (gPostManagerCallCount > 2) {
      static_cast<APPLICATION_OBJECT *>(gEngineApplication)->Quit = 0;
    } else {
      StopTextApplication();
    }
  }
  // 2. The refresh events: closed and their data freed.
  if (gRefreshEvents != nullptr) {
    for (UINTN Index = 0; Index < gRefreshEventCount; Index++) {
      if (gRefreshEvents[Index].Event != nullptr && !EFI_ERROR(gBS->CloseEvent(gRefreshEvents[Index].Event))) {
        gRefreshEvents[Index].Event = nullptr;
      }
      FreePoolAndClear(&gRefreshEvents[Index].Context);
    }
    FreePoolAndClear(&gRefreshEvents);
  }
  FreePoolAndClear(&gRefreshIdMarks);
  gRefreshEventCount = 0;
  // 3. The drivers hear that their forms are closed.
  InvokeCallbackForAllControls(CALLBACK_SELECTOR_FORM_CLOSE);
  // 4. The variable cache.
  FreeVariableCache(&gVariableCache, gVariableCacheCount);
  gVariableCacheCount = 0;
  // 5, 6.
  FreeDynamicFormsets();
  FreePoolAndClear(&gGlyphWidthCache);
  // 7. A clean console without a cursor.
  if (gST != nullptr && gST->ConOut != nullptr) {
    (void)gST->ConOut->Reset(gST->ConOut, FALSE);
    (void)gST->ConOut->ClearScreen(gST->ConOut);
    (void)gST->ConOut->EnableCursor(gST->ConOut, FALSE);  // A console without a cursor refuses: fine.
  }
  return Status;
}

EFI_STATUS PrepareSetupData(VOID) {
  EFI_STATUS Status = LoadSessionModel();
  if (!EFI_ERROR(Status)) {
    // 6. JOXVYKSetup missing or short: written at its full size from the cached value.
    UINTN StoredSize = 0;
    VOID *Stored = LoadVariableData(VARIABLE_INDEX_SETUP_PASSWORDS, &StoredSize);
    if (Stored == nullptr || StoredSize <= kSetupPasswordsSize - 1) {
      UINT8 *Record = static_cast<UINT8 *>(AllocateZeroPool(kSetupPasswordsSize));
      if (Record != nullptr) {
        UINTN CachedSize = kSetupPasswordsSize;
        VOID *Cached = GetVariableFromCache(VARIABLE_INDEX_SETUP_PASSWORDS, &CachedSize);
        if (Cached != nullptr) {
          CopyMem(Record, Cached, CachedSize);
          ZeroMem(Cached, CachedSize);  // It holds the password fields.
          FreePool(Cached);
        }
        if (EFI_ERROR(SaveVariableData(VARIABLE_INDEX_SETUP_PASSWORDS, Record, kSetupPasswordsSize))) {
          DebugTrace("setup engine: JOXVYKSetup could not be written");
        }
        ZeroMem(Record, kSetupPasswordsSize);
        FreePool(Record);
        ReloadDefaultsEntry(gStdDefaultsCache, gStdDefaultsCacheCount, VARIABLE_INDEX_SETUP_PASSWORDS);
        ReloadDefaultsEntry(gMfgDefaultsCache, gMfgDefaultsCacheCount, VARIABLE_INDEX_SETUP_PASSWORDS);
      }
    }
    if (Stored != nullptr) {
      ZeroMem(Stored, StoredSize);
      FreePool(Stored);
    }
    Status = EFI_SUCCESS;
  }
  FreeVariableCacheBuffers();
  return Status;
}

VOID SignalEnterSetup(VOID) {
  if (gEnterSetupSignalled != 0) {
    return;
  }
  (void)SignalProtocolNotify(&gEnterSetupGuid);  // Always succeeds.
  gEnterSetupSignalled = 1;                      // Before the hook: a nested call returns at once.
  RunHook(HOOK_ENTER_SETUP, &CheckSetupPassword);
  if (gPostStatus == 4 || gPostStatus == 5) {
    (void)SelectGuiVideoMode(nullptr);  // Without the mode the session keeps the current one.
  }
  (void)SignalProtocolNotify(&gEnterSetupGuid);
  ReportStatusCodeValue(EFI_PROGRESS_CODE, EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_PC_USER_SETUP);
}

VOID ResetSetupSessionState(VOID) {
  gInSetup = 0;
  gEnterSetupSignalled = 0;
}
