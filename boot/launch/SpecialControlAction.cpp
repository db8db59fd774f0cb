// The actions of special setup controls: a control whose condition tests a question of a store
// named in the setup data's special-control table boots an entry, runs a screen action, calls its
// driver back, selects a legacy group, refreshes a drive's security state or a driver's health,
// or starts a firmware file or the first of a list of files.
#include "boot/launch/SpecialControlAction.h"

#include "boot/launch/BootLaunch.h"
#include "boot/post/PostManager.h"
#include "boot/security/HddPassword.h"
#include "engine/HiiStrings.h"
#include "engine/cache/VariableCache.h"
#include "engine/defaults/PageValues.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/session/DriverCallbacks.h"
#include "engine/session/DriverHealth.h"
#include "engine/text/PopupClasses.h"
#include "engine/text/TextApplication.h"
#include "engine/text/TextPopups.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/SimpleTextOut.h"

namespace {

// The string of the engine's package shown when a start from a special control failed.
constexpr EFI_STRING_ID kWarningTitleId = 72;
constexpr EFI_STRING_ID kLaunchRefusedTextId = 73;
// The most rows of the screens' special-action table looked at.
constexpr UINTN kMaxSpecialActionRows = 255;
// Cache entries the actions write: the drive security state and the selected group's size.
constexpr UINT32 kHddSecurityIndex = 6;
constexpr UINT32 kLegacyGroupCountIndex = 15;
// A path of the '|' list holds at most this many characters.
constexpr UINTN kMaxPathCharacters = 39;

VOID SetLeaveFlag(VOID) {
  APPLICATION_OBJECT *Application = EngineApplication();
  if (Application != nullptr) {
    Application->Quit = 1;
  }
}

// A pending reset turns any start into a save and the reset: the save's result is the
// application's save flag.
BOOLEAN SaveForPendingReset(VOID) {
  BOOLEAN Saved = SaveAndRequestReset();
  APPLICATION_OBJECT *Application = EngineApplication();
  if (Application != nullptr) {
    Application->Saved = Saved ? 1 : 0;
  }
  return TRUE;
}

// Before a start: the leave flag, no cursor, bright white on black, a clear screen.
VOID PrepareConsoleForStart(VOID) {
  SetLeaveFlag();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST != nullptr ? gST->ConOut : nullptr;
  if (Out != nullptr) {
    (VOID) Out->EnableCursor(Out, FALSE);
    (VOID) Out->SetAttribute(Out, 0x0F);
    (VOID) Out->ClearScreen(Out);
  }
}

BOOLEAN RunSpecialKind(CONTROL_INFO *Control, const SPECIAL_CONTROL *Special, UINT16 Value) {
  switch (Special->ActionKind) {
    case SPECIAL_KIND_BOOT_ENTRY:
      if (gResetRequired) {
        return SaveForPendingReset();
      }
      if (gBootFlowForcesSetup) {
        return TRUE;
      }
      PrepareConsoleForStart();
      (VOID) BootFromMenuIndex(Value, TRUE);  // A failed boot comes back to setup.
      (VOID) InitTextScreenLayout();
      return TRUE;
    case SPECIAL_KIND_POST_HOT_KEY:
      for (UINTN Row = 0; Row < kMaxSpecialActionRows && gSpecialActionHandlers[Row].Code != 0xFF; Row++) {
        if (gSpecialActionHandlers[Row].Code == Value && gSpecialActionHandlers[Row].Handler != nullptr) {
          gSpecialActionHandlers[Row].Handler();
          break;
        }
      }
      return TRUE;
    case SPECIAL_KIND_DRIVER_CALLBACK:
      (VOID) InvokeDriverCallbackChanged(reinterpret_cast<EFI_HII_HANDLE>(Control->HiiHandle), Control->QuestionId, Value);
      return FALSE;
    case SPECIAL_KIND_LEGACY_GROUP: {
      SelectLegacyGroupOption(Value);
      if (gCurrentBootOption != nullptr) {
        UINT16 Count = gCurrentBootOption->LegacyDeviceCount;
        (VOID) SetValueInVariableCache(kLegacyGroupCountIndex, 0, sizeof(Count), &Count);  // No such entry: nothing to show.
      }
      return FALSE;
    }
    case SPECIAL_KIND_DRIVE_SECURITY:
      if (GetVariableCount() > kHddSecurityIndex) {
        RefreshHddSecurityEntry(Value);
      }
      return FALSE;
    case SPECIAL_KIND_HEALTH_REFRESH:
      (VOID) RefreshDriverHealthList(Value);
      return FALSE;
    case SPECIAL_KIND_HEALTH_ACTION:
      RunDriverHealthAction(Control, Value);
      return FALSE;
    default:
      return FALSE;
  }
}

// Splits the '|' list into paths of at most 39 characters and launches each until one starts.
BOOLEAN LaunchPathList(const SPECIAL_CONTROL *Special, BOOLEAN *Prepared, BOOLEAN *Failed) {
  const CHAR16 *At = Special->PathList;
  const CHAR16 *End = Special->PathList + SPECIAL_CONTROL_PATH_LENGTH;
  while (At < End && *At != 0) {
    CHAR16 Path[kMaxPathCharacters + 1] = {};
    UINTN Length = 0;
    while (At < End && *At != 0 && *At != u'|') {
      if (Length < kMaxPathCharacters) {
        Path[Length++] = *At;
      }
      At++;
    }
    if (At < End && *At == u'|') {
      At++;
    }
    if (Length == 0) {
      continue;
    }
    if (!*Prepared) {
      PrepareConsoleForStart();
      *Prepared = TRUE;
    }
    if (!EFI_ERROR(LaunchFileOnAnyFileSystem(Path))) {
      *Failed = FALSE;
      return TRUE;
    }
    *Failed = TRUE;
  }
  return FALSE;
}

}  // namespace

BOOLEAN HandleSpecialControlAction(CONTROL_INFO *Control) {
  if (Control == nullptr) {
    return FALSE;
  }
  SCREEN_BUFFER *Saved = SaveScreenBuffer();  // Null when memory is short: nothing to put back.
  const SPECIAL_CONTROL *Special = nullptr;
  UINT16 Value = GetSpecialControlValue(Control, &Special);
  if (Value == SPECIAL_CONTROL_NONE || Special == nullptr) {
    FreePoolAndClear(&Saved);
    return FALSE;
  }
  return RunSpecialControl(Control, Special, Value, Saved);
}

BOOLEAN RunSpecialControl(CONTROL_INFO *Control, const SPECIAL_CONTROL *Special, UINT16 Value,
                          SCREEN_BUFFER *Saved) {
  if ((Special->ActionFlags & SPECIAL_ACTION_BY_KIND) != 0) {
    BOOLEAN Result = RunSpecialKind(Control, Special, Value);
    FreePoolAndClear(&Saved);
    return Result;
  }

  BOOLEAN Result = FALSE;
  BOOLEAN Prepared = FALSE;
  BOOLEAN Failed = FALSE;
  if ((Special->ActionFlags & SPECIAL_ACTION_START_FV_FILE) != 0) {
    if (gResetRequired) {
      Result = SaveForPendingReset();
    } else if (!gBootFlowForcesSetup) {
      PrepareConsoleForStart();
      Prepared = TRUE;
      if (!EFI_ERROR(LaunchFvFileByGuid(&Special->VarStoreGuid))) {
        Result = TRUE;  // The leave flag stays set.
      } else {
        Failed = TRUE;
      }
    }
  }
  if ((Special->ActionFlags & SPECIAL_ACTION_START_PATH) != 0 && !Result) {
    if (gResetRequired) {
      Result = SaveForPendingReset();
    } else if (!gBootFlowForcesSetup) {
      Result = LaunchPathList(Special, &Prepared, &Failed);
    }
  }
  if (Prepared) {
    (VOID) InitTextScreenLayout();
  }
  if (Failed) {
    RestoreScreenBuffer(Saved);
    Saved = nullptr;
    const MESSAGE_BOX_TEXT Warning = {0, kWarningTitleId, 0, ~0ULL, kLaunchRefusedTextId, 0, 0};
    (VOID) ShowEngineMessageBox(&Warning, MESSAGE_BOX_OK);  // Only Ok can be chosen.
  }
  FreePoolAndClear(&Saved);
  return Result;
}
