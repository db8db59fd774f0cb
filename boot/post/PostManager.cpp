// The post manager: the post-time screen services of the published table, and the handshake by
// which the platform's boot manager hands the post over to this driver.
#include "boot/post/PostManager.h"

#include "boot/options/BootOptions.h"
#include "boot/passwords/Passwords.h"
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/cache/VariableCache.h"
#include "engine/cache/VariableRules.h"
#include "engine/ifr/IfrSeams.h"
#include "engine/seams/BootSeam.h"
#include "engine/session/EngineEntry.h"
#include "engine/text/PostMessages.h"
#include "engine/text/TextPopups.h"
#include "engine/text/TextScreen.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/IoLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/VariableLib.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/SimpleTextIn.h"
#include "platform/Protocol/SimpleTextOut.h"

// The post state the engine and the boot options share (engine/seams/BootSeam.h).
UINT32 gPostStatus = 0;
UINT64 gPostManagerCallCount = 0;
UINT8 gEnterSetupRequested = 0;
UINT32 gBootFlowState = 0;
EFI_EVENT gPostKeyTimer = nullptr;
// 1 during the outer handshake and higher when setup code calls it again; each return path must
// take back its own increment.
UINT64 gHandshakeDepth = 0;
UINT8 gPostServicesOpen = 1;
// Set when DispatchBootFlow answers EFI_UNSUPPORTED; from then on the handshake loops through
// setup and does not reach the boot steps.
UINT8 gBootFlowForcesSetup = 0;
UINT8 gProviderOwnsPostStatus = 0;
UINT8 gGraphicsPostActive = 0;
EFI_EVENT gBootKeyTimer = nullptr;
UINT8 gPostFlags[4] = {};
POST_PROGRESS_BAR gPostProgressBar = {};

namespace {

EFI_GUID kBootFlowGuid = BOOT_FLOW_VARIABLE_GUID;
EFI_GUID kEnterQkUpdateGuid = {0x96569704, 0xFCF8, 0x4D11, {0x99, 0x72, 0x95, 0xC0, 0xE1, 0xFF, 0x65, 0xB7}};
EFI_GUID kCmosFailFlagGuid = {0xC89DC9C7, 0x5105, 0x472C, {0xA7, 0x43, 0xB1, 0x62, 0x1E, 0x14, 0x2B, 0x41}};
EFI_GUID kSetupVariableGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
// Signalled at the handshake's fixed points for whoever listens.
EFI_GUID kPostErrorCheckSignal = {0xFEF8E123, 0x4A35, 0x404C, {0x94, 0x95, 0xDC, 0xCE, 0x76, 0x37, 0x11, 0xEF}};
EFI_GUID kKeyWaitStartSignal = {0x1CBFC9B6, 0x7F1E, 0x4E9E, {0x80, 0x1F, 0xFB, 0xCE, 0x4D, 0x92, 0xA7, 0x6D}};
EFI_GUID kKeyWaitEndSignal = {0xCAD40D6E, 0xC871, 0x4398, {0x91, 0x0D, 0x2D, 0x74, 0xEE, 0x94, 0x71, 0x1A}};
EFI_GUID kSetupSessionEndSignal = {0x03CCB061, 0xCDA8, 0x4C45, {0x96, 0x09, 0xEC, 0xDB, 0xCF, 0xD9, 0xE2, 0x39}};
EFI_GUID kFirstLaunchSignal = {0xC48D651C, 0x9D0E, 0x4CE7, {0xAD, 0x39, 0xED, 0xD1, 0xAB, 0x83, 0x6B, 0x30}};
// The platform's post-error services.
EFI_GUID kPostErrorProtocolGuid = {0x3EBBF3E6, 0x455B, 0x4526, {0x86, 0x45, 0xAE, 0x5D, 0xF3, 0x27, 0xFB, 0xCD}};
EFI_GUID kPostErrorPolicyGuid = {0xE9B69347, 0x0A01, 0x43BE, {0x99, 0xC1, 0x85, 0xC0, 0xE1, 0x46, 0xD4, 0xE0}};

constexpr EFI_STRING_ID kNoBootOptionString = 18;
constexpr UINT16 kDefaultTimeoutSeconds = 10;
constexpr EFI_STATUS kPostErrorEnterSetup = 0x88000001;

#pragma pack(push, 1)
// The layout is fixed by the platform's side: 8 single bytes, an 8-byte pointer, 16 bytes, then
// the pointer at 8 + 8 + 16 = 32. The asserts below stop the build if a change moves either
// function.
struct PLATFORM_POST_ERROR_PROTOCOL {
  UINT8 Reserved0;
  UINT8 ErrorPending;   // Byte 1.
  UINT8 ErrorForced;    // Byte 2.
  UINT8 Reserved3[5];
  EFI_STATUS(EFIAPI *AskEnterSetup)(UINT8 *EnterSetup);  // Offset 8.
  UINT8 Reserved16[16];
  VOID(EFIAPI *ReportErrors)(VOID);                      // Offset 32.
};
struct PLATFORM_POST_ERROR_POLICY_PROTOCOL {
  EFI_STATUS(EFIAPI *ShouldStop)(PLATFORM_POST_ERROR_PROTOCOL *Errors);
};
#pragma pack(pop)
static_assert(offsetof(PLATFORM_POST_ERROR_PROTOCOL, AskEnterSetup) == 8);
static_assert(offsetof(PLATFORM_POST_ERROR_PROTOCOL, ReportErrors) == 32);

// Ends the key wait. The timer's notification sets it, and so do a zero timeout, EFI_NOT_STARTED
// from the boot flow, and a key decision.
BOOLEAN sTimeoutExpired = FALSE;

// TRUE only when the variable exists with exactly Size bytes. A longer one fails in GetVariable; a
// shorter one may already have filled part of Value, so callers must go by the result and not by
// the buffer.
BOOLEAN ReadSmallVariable(const CHAR16 *Name, EFI_GUID *Guid, VOID *Value, UINTN Size) {
  UINTN Found = Size;
  ZeroMem(Value, Size);
  return !EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(Name), Guid, nullptr, &Found, Value)) && Found == Size;
}

VOID RunCheckPostKeys(VOID) { RunHookWithArgs(HOOK_CHECK_POST_KEYS, &CheckPostHotKeys, nullptr, nullptr); }

VOID EFIAPI OnPostTimeout(EFI_EVENT Event, VOID *Context) { sTimeoutExpired = TRUE; }

VOID EFIAPI OnFastBootKeyTimer(EFI_EVENT Event, VOID *Context) { RunCheckPostKeys(); }

// Takes the address of the event so that it can null it; closing an already closed timer is then
// harmless.
VOID CloseTimer(EFI_EVENT *Event) {
  if (*Event != nullptr) {
    (void)gBS->SetTimer(*Event, TimerCancel, 0);
    (void)gBS->CloseEvent(*Event);
    *Event = nullptr;
  }
}

// Gives the stored flow, which can differ from gBootFlowState until WriteBootFlow runs. A missing
// or wrongly sized variable reads as 0.
UINT32 ReadBootFlow() {
  UINT32 Flow = 0;
  return ReadSmallVariable(u"BootFlow", &kBootFlowGuid, &Flow, sizeof(Flow)) ? Flow : 0;
}

// The wait in tenths of a second for a timeout of Seconds.
UINT32 WaitTenths(UINT16 Seconds) {
  // 0xFFFF means no time limit and is passed through. Other values are multiplied by ten, so 10
  // seconds gives 100, and from 0x1999 (6553) on the result is held at 0xFFFE so that it cannot be
  // taken for the unlimited value.
  if (Seconds == 0xFFFF) return 0xFFFF;
  if (Seconds >= 0x1999) return 0xFFFE;
  return 10U * Seconds;
}

// Lets the platform report its post errors and, if its policy says so, asks whether to enter
// setup. A yes replaces any boot flow. Without the error protocol it returns early and leaves
// CMOSfailflag as it was.
VOID CheckPlatformPostErrors() {
  UINT8 CmosFail[2] = {};
  BOOLEAN CmosRead = ReadSmallVariable(u"CMOSfailflag", &kCmosFailFlagGuid, CmosFail, sizeof(CmosFail));
  SignalProtocolNotify(&kPostErrorCheckSignal);
  PLATFORM_POST_ERROR_PROTOCOL *Errors = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&kPostErrorProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Errors))) ||
      Errors == nullptr) {
    return;
  }
  // GetVariable takes this as the buffer size and returns the real one. Bytes up to index 363 are
  // used below, hence the minimum of 364; a variable above 451 bytes does not fit and counts as
  // unread.
  UINTN SetupSize = 451;
  UINT8 *Setup = static_cast<UINT8 *>(AllocateZeroPool(SetupSize));
  BOOLEAN SetupRead = Setup != nullptr &&
                      !EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"Setup"), &kSetupVariableGuid, nullptr,
                                                  &SetupSize, Setup)) &&
                      SetupSize >= 364;
  // On fast boot the errors are reported only if the Setup bytes allow it, and ErrorPending is
  // cleared before the policy is asked.
  if (ReadBootFlow() == BOOT_FLOW_FAST_BOOT) {
    if (SetupRead && Setup[4] != 0 && Setup[5] != 2 && Errors->ReportErrors != nullptr) {
      Errors->ReportErrors();
    }
    Errors->ErrorPending = 0;
  } else if (Errors->ReportErrors != nullptr) {
    Errors->ReportErrors();
  }
  PLATFORM_POST_ERROR_POLICY_PROTOCOL *Policy = nullptr;
  // ShouldStop must succeed before the error bytes are looked at, so whatever it changes in them
  // counts in this test.
  if (!EFI_ERROR(gBS->LocateProtocol(&kPostErrorPolicyGuid, nullptr, reinterpret_cast<VOID **>(&Policy))) &&
      Policy != nullptr && Policy->ShouldStop != nullptr && !EFI_ERROR(Policy->ShouldStop(Errors)) &&
      (Errors->ErrorPending == 1 || Errors->ErrorForced == 1 || (SetupRead && Setup[363] == 1 && Setup[362] == 11))) {
    ClearGraphicsScreen();
    InvalidateBootLogoTable();
    UINT8 Enter = 0;
    EFI_STATUS Status = Errors->AskEnterSetup != nullptr ? Errors->AskEnterSetup(&Enter) : EFI_UNSUPPORTED;
    // Consent can come as the special status or through the output byte; either one is enough.
    if (Status == kPostErrorEnterSetup || Enter == 1) {
      gEnterSetupRequested = 1;
      // The state is cleared before WriteBootFlow, which stores whatever gBootFlowState holds; in
      // the other order the old flow would stay in the variable.
      gBootFlowState = BOOT_FLOW_NONE;
      WriteBootFlow();
    }
  }
  FreePoolAndClear(&Setup);
  // Only the second byte is reset; the first is written back as it was read.
  if (CmosRead && CmosFail[1] == 1) {
    CmosFail[1] = 0;
    (void)gRT->SetVariable(const_cast<CHAR16 *>(u"CMOSfailflag"), &kCmosFailFlagGuid,
                           EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                           sizeof(CmosFail), CmosFail);
  }
}

// The setup-session loop: a session runs while one is wanted and the access level allows it.
EFI_STATUS RunSessionLoop(EFI_STATUS Result) {
  // At user level a wish for setup is dropped, also from the global. One call runs at most one
  // session; the handshake's loop calls again for the next. Without a session the caller's Result
  // comes back unchanged.
  UINT8 Wish = gPasswordAccess == PASSWORD_ACCESS_USER ? 0 : gEnterSetupRequested;
  gEnterSetupRequested = Wish;
  if (Wish != 0) {
    gPostServicesOpen = 0;
    gInSetup = 1;
    if (gPostStatus != POST_STATUS_BOOT_MENU) {
      gPostStatus = POST_STATUS_IN_SETUP;
    }
    // Resetting the input discards keys still queued, so that they do not act inside the session.
    if (gST->ConIn != nullptr) {
      (void)gST->ConIn->Reset(gST->ConIn, FALSE);
    }
    Result = RunSetupSession();
    SignalProtocolNotify(&kSetupSessionEndSignal);
    gInSetup = 0;
    gPostServicesOpen = 1;
  }
  return Result;
}

// Both the stored and the current flow are cleared, and the depth goes back so that the next call
// counts as an outer one again.
EFI_STATUS EndHandshakeEarly(EFI_STATUS Result) {
  gBootFlowState = BOOT_FLOW_NONE;
  WriteBootFlow();
  gHandshakeDepth--;
  return Result;
}

// Type 5, subtype 1 is the BIOS Boot Specification node of a UEFI device path.
BOOLEAN IsBbsOption(const BOOT_OPTION *Option) {
  return Option->FilePathList != nullptr && Option->FilePathList->Type == 5 && Option->FilePathList->SubType == 1;
}

// A legacy option whose group is empty, out of the variable, or whose first device is disabled.
BOOLEAN LegacyOptionDisabled(const BOOT_OPTION *Option) {
  UINTN Size = 0;
  UINT8 *Order = static_cast<UINT8 *>(GetVariableByIndex(VARIABLE_INDEX_LEGACY_DEV_ORDER, &Size));
  UINT64 Offset = Option->LegacyGroupOffset;
  // A group: its 32-bit device type, its 16-bit length, then 16-bit device entries.
  BOOLEAN Disabled = TRUE;
  // Offset <= Size comes first because the subtraction is unsigned and would wrap. With Size 20
  // and Offset 16 only 4 of the 8 bytes needed are left, so the option stays disabled.
  if (Order != nullptr && Offset <= Size && Size - Offset >= 4 + 2 + 2) {
    // The length is put together from single bytes, low byte first, since the offset need not be
    // aligned: 06 00 gives 6.
    UINT16 Length = static_cast<UINT16>(Order[Offset + 4] | (Order[Offset + 5] << 8));
    Disabled = Length == 0 || Length >= Size || Order[Offset + 7] != 0;  // High byte of the first device.
  }
  FreePoolAndClear(&Order);
  return Disabled;
}

// The leading active entries of BootOrder.
UINTN CountActiveEntries(const UINT16 *Order, UINTN Count) {
  // Stops at the first missing or inactive entry: active, active, inactive, active gives 2, and
  // the last one is not tried.
  UINTN Active = 0;
  while (Active < Count) {
    const BOOT_OPTION *Option = FindBootOption(Order[Active]);
    if (Option == nullptr || (Option->Attributes & BOOT_OPTION_ACTIVE) == 0) break;
    Active++;
  }
  return Active;
}

}  // namespace

// Stored without the non-volatile attribute, so the flow does not outlast a reset.
VOID WriteBootFlow(VOID) {
  UINT32 Flow = gBootFlowState;
  (void)gRT->SetVariable(const_cast<CHAR16 *>(u"BootFlow"), &kBootFlowGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                         sizeof(Flow), &Flow);
}

// Runs the post from the key wait through setup to booting. Keys, the stored flow and the
// platform's errors decide what happens first; then sessions and boot attempts alternate. The
// outer call returns only through Early, which clears the flow and restores the caller's level.
EFI_STATUS EFIAPI PostManagerHandshake(VOID) {
  gPostManagerCallCount++;
  gHandshakeDepth++;
  EFI_STATUS Result = EFI_UNSUPPORTED;
  if (gHandshakeDepth != 1) {
    // A driver inside setup called again: one setup session, nothing of the boot order.
    gEnterSetupRequested = 1;
    Result = RunSessionLoop(Result);
    gHandshakeDepth--;
    return Result;
  }

  UINT8 QkUpdate = 0;
  // Set before the keys are polled; CheckPostHotKeys reads no keys while a flow is selected.
  if (ReadSmallVariable(u"EnterQkUpdate", &kEnterQkUpdateGuid, &QkUpdate, sizeof(QkUpdate)) && QkUpdate == 1) {
    gBootFlowState = BOOT_FLOW_FLASH_UTILITY;
  }
  RunHook(HOOK_POST_MANAGER_START, nullptr);
  if (gConsoleControl == nullptr) {
    InitPostScreen();
    StartPostInputPhase();
  }
  if (gVariableCache == nullptr) {
    (void)LoadVariableCache(&gVariableCache, nullptr);
  }
  CloseTimer(&gPostKeyTimer);

  // Fast boot: a key already waiting in the keyboard controller still gets its chance.
  if (gEnterSetupRequested == 0 && ReadBootFlow() == BOOT_FLOW_FAST_BOOT && (IoRead8(0x64) & 0x01) != 0) {
    // The timer polls every 0.1 s (1000000 units of 100 ns) during the one-second stall, and one
    // more poll follows it.
    EFI_EVENT Timer = nullptr;
    if (!EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnFastBootKeyTimer, nullptr, &Timer))) {
      (void)gBS->SetTimer(Timer, TimerPeriodic, 1000000);
    }
    (void)IoWrite8(0x80, IoRead8(0x64));
    (void)gBS->Stall(1000000);
    RunCheckPostKeys();
    CloseTimer(&Timer);
  }

  // The handshake runs at application level; the caller's level comes back on return.
  EFI_TPL CallerTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  // UEFI has no call that only reads the level, so it is raised to learn it and then lowered.
  // WaitForEvent further down works only at application level.
  gBS->RestoreTPL(TPL_APPLICATION);

  (void)LoadBootOptions();
  (void)BuildLanguageList();
  SetEngineVersionStrings();
  gPostStatus = POST_STATUS_WAITING_FOR_KEYS;

  UINTN Size = 0;
  UINT16 Timeout = kDefaultTimeoutSeconds;
  VOID *Stored = LoadVariableData(VARIABLE_INDEX_BOOT_TIMEOUT, &Size);
  if (Stored == nullptr) {
    (void)SaveVariableData(VARIABLE_INDEX_BOOT_TIMEOUT, &Timeout, sizeof(Timeout));
  } else if (Size == sizeof(UINT16)) {
    CopyMem(&Timeout, Stored, sizeof(Timeout));
  }
  // A variable of another size at the timeout's index is not a timeout: the default is used and
  // the variable is left as it is.
  FreePoolAndClear(&Stored);
  UINT32 Wait = WaitTenths(Timeout);
  // A zero timeout skips the wait, but the poll that follows still gives a waiting key one chance.
  sTimeoutExpired = Wait == 0;

  RunCheckPostKeys();

  EFI_STATUS Status;
  // A request made by now is weighed against the stored flow. A stored fast boot goes on only if
  // the request is fast boot too, without setup; otherwise the handshake ends. With nothing stored
  // the new flow is written, and any other stored flow wins over it.
  if (gBootFlowState != BOOT_FLOW_NONE || gEnterSetupRequested == 1) {
    UINT32 Flow = ReadBootFlow();
    if (Flow == BOOT_FLOW_FAST_BOOT) {
      if (gBootFlowState != BOOT_FLOW_FAST_BOOT || gEnterSetupRequested != 0) {
        goto Early;
      }
      gBootFlowState = BOOT_FLOW_NONE;
    } else if (Flow == 0) {
      WriteBootFlow();
    } else {
      gBootFlowState = BOOT_FLOW_NONE;
    }
  }

  CheckPlatformPostErrors();

  Status = DispatchBootFlow();
  // EFI_UNSUPPORTED turns the wait into one without a time limit and keeps the machine in setup;
  // EFI_NOT_STARTED skips the wait.
  if (Status == EFI_UNSUPPORTED) {
    gBootFlowForcesSetup = 1;
    Wait = 0xFFFF;
  } else if (Status == EFI_NOT_STARTED) {
    sTimeoutExpired = TRUE;
  }

  // Fast boot does not go on while a user password is installed and no access has been gained. Any
  // other flow is cleared so that the wait can take new keys.
  if (gBootFlowState == BOOT_FLOW_FAST_BOOT) {
    if (gPasswordAccess == PASSWORD_ACCESS_NONE && (GetInstalledPasswords() & PASSWORD_USER_INSTALLED) != 0) {
      goto Early;
    }
  } else {
    gBootFlowState = BOOT_FLOW_NONE;
  }

  {
    // The braces keep this initialisation out of the way of the earlier jumps to Early, which C++
    // does not let pass over it.
    EFI_EVENT Timer = nullptr;
    if (Wait != 0xFFFF && !sTimeoutExpired &&
        !EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnPostTimeout, nullptr, &Timer))) {
      (void)gBS->SetTimer(Timer, TimerRelative, static_cast<UINT64>(Wait) * 1000000);
    }
    SignalProtocolNotify(&kKeyWaitStartSignal);
    while (!sTimeoutExpired) {
      // Once a key or a hook has made a decision, the other branch ends the wait at the next
      // round.
      if (gEnterSetupRequested == 0 && gBootFlowState == BOOT_FLOW_NONE) {
        RunCheckPostKeys();
        RunHook(HOOK_POST_WAIT_LOOP, nullptr);
        (void)gBS->Stall(10000);  // Poll every 10 ms; the timer ends the wait.
      } else {
        sTimeoutExpired = TRUE;
      }
    }
    SignalProtocolNotify(&kKeyWaitEndSignal);
    CloseTimer(&Timer);
  }
  // A flow chosen during the wait is stored before it is dispatched.
  if (gBootFlowForcesSetup == 0 && gBootFlowState != BOOT_FLOW_NONE) {
    WriteBootFlow();
    (void)DispatchBootFlow();
  }

  // Each round runs a wanted session and then tries to boot. A launch that returns leads on to the
  // next attempt, and finally back here.
  while (TRUE) {
    Result = RunSessionLoop(Result);
    if (gBootFlowForcesSetup != 0) {
      gEnterSetupRequested = 1;
      continue;  // Such a flow never boots.
    }
    {
      UINTN RecordSize = 0;
      VOID *Record = GetVariableByIndex(VARIABLE_INDEX_SETUP_PASSWORDS, &RecordSize);
      if (Record != nullptr) {
        ZeroMem(Record, RecordSize);  // It holds the password fields.
        FreePool(Record);
      }
      // A missing or too short record makes the setup data be prepared and torn down once before
      // booting.
      if (RecordSize < sizeof(JOX_VYK_SETUP)) {
        TearDownSetupEngine(PrepareSetupData());
      }
    }
    gPostStatus = POST_STATUS_BOOTING;
    RunHook(HOOK_PROCEED_TO_BOOT, nullptr);

    UINT16 Next = 0;
    // BootNext is deleted before its launch, so it is used once even if the launch never returns.
    // On fast boot it is used up without being started, and the handshake ends.
    if (ReadSmallVariable(u"BootNext", &gEfiGlobalVariableGuid, &Next, sizeof(Next))) {
      (void)gRT->SetVariable(const_cast<CHAR16 *>(u"BootNext"), &gEfiGlobalVariableGuid, 0, 0, nullptr);
      if (gBootFlowState == BOOT_FLOW_FAST_BOOT) {
        break;
      }
      Result = BootOptionByNumber(Next, nullptr, 0);
    }

    UINTN OrderSize = 0;
    UINT16 *Order = static_cast<UINT16 *>(GetVariableAlloc(u"BootOrder", &gEfiGlobalVariableGuid, nullptr, &OrderSize));
    // OrderSize is in bytes: 6 bytes are 3 entries.
    UINTN Active = Order != nullptr ? CountActiveEntries(Order, OrderSize / sizeof(UINT16)) : 0;
    BOOLEAN BackToSetup = FALSE;
    if (Active == 0) {
      // The fallback is asked again for the flow it was asked for; the flow is cleared after.
      for (EFI_STATUS Fallback = RunBootFlowFallback(); Fallback == EFI_NOT_STARTED;) {
        CHAR16 *Text = GetHiiString(gHiiHandle, kNoBootOptionString, nullptr);
        if (Text != nullptr && gST->ConOut != nullptr) {
          (void)gST->ConOut->OutputString(gST->ConOut, Text);
        }
        FreePoolAndClear(&Text);
        if (gST->ConIn != nullptr) {
          // Blocks until a key is ready but does not read it; the poll below does.
          UINTN Index = 0;
          (void)gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
        }
        RunCheckPostKeys();
        if (gEnterSetupRequested != 0) {
          BackToSetup = TRUE;
          break;
        }
        Fallback = RunBootFlowFallback();
        // CheckPostHotKeys ignores keys while a flow is set, so without this no later key could
        // open setup.
        gBootFlowState = BOOT_FLOW_NONE;
      }
    } else {
      if (gEnterSetupRequested == 0) {
        CloseTimer(&gBootKeyTimer);
      }
      BOOLEAN First = TRUE;
      BOOLEAN Restart = TRUE;
      while (Restart) {
        Restart = FALSE;
        for (UINTN Entry = 0; Entry < Active; Entry++) {
          const BOOT_OPTION *Option = FindBootOption(Order[Entry]);
          // The count was taken before the launches, so an entry that has since gone or become
          // inactive is skipped.
          if (Option == nullptr || (Option->Attributes & BOOT_OPTION_ACTIVE) == 0) continue;
          if (IsBbsOption(Option) && LegacyOptionDisabled(Option)) continue;
          // Hands over this entry and those behind it: for Entry 1 of 3 active ones, Order + 1 and
          // a count of 2.
          Result = BootOptionByNumber(Order[Entry], Order + Entry, Active - Entry);
          // Concerns the first option actually launched, not index 0, and only once across
          // restarts. The signal goes out after that launch has returned.
          if (First) {
            First = FALSE;
            SignalProtocolNotify(&kFirstLaunchSignal);
            if (gBootFlowState == BOOT_FLOW_FAST_BOOT) {
              // The jump passes over the release after the loop, so the list is freed here.
              FreePool(Order);
              goto Early;
            }
          }
        }
        // EFI_NOT_STARTED means another try: a key can lead to setup, otherwise the whole list is
        // started again.
        if (RunBootFlowFallback() == EFI_NOT_STARTED) {
          RunCheckPostKeys();
          if (gEnterSetupRequested != 0) {
            BackToSetup = TRUE;
          } else {
            Restart = TRUE;
          }
        }
      }
    }
    FreePoolAndClear(&Order);
    if (!BackToSetup) {
      if (gPasswordAccess == PASSWORD_ACCESS_USER) {
        // At user level setup stays closed: the legacy boot is tried, then the options again.
        if (!EFI_ERROR(LocateLegacyBios()) && gLegacyBios != nullptr && gLegacyBios->LegacyBoot != nullptr) {
          Result = gLegacyBios->LegacyBoot(gLegacyBios, nullptr, 0, nullptr);
        }
      } else {
        // With nothing left to boot, the next round opens setup. At user level RunSessionLoop
        // would drop this request.
        gEnterSetupRequested = 1;
      }
    }
  }

Early:
  Result = EndHandshakeEarly(Result);
  // RaiseTPL must not be given a level below the current one, so it is called only for a caller
  // that came in above application level.
  if (CallerTpl > TPL_APPLICATION) {
    (void)gBS->RaiseTPL(CallerTpl);
  }
  return Result;
}
