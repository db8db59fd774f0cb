// The platform probe. Each line reads "<call> <argument kind> -> <status name> <result shape>".
// The shape says what kind of result came back (a count, a size, "same interface", ...) and never
// prints an address, so that two firmwares can be compared.
#include "tests/probe/Probe.h"

#include <initializer_list>

#include "platform/Library/MemoryLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "platform/Protocol/HiiConfigRouting.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/HiiString.h"
#include "platform/Protocol/LoadedImage.h"
#include "platform/Guid/FileInfo.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Pi/PiFirmwareFile.h"
#include "platform/Protocol/BlockIo.h"
#include "platform/Protocol/DevicePathToText.h"
#include "platform/Protocol/DiskIo.h"
#include "platform/Protocol/DriverBinding.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/SimpleFileSystem.h"
#include "platform/Protocol/SimpleTextIn.h"
#include "platform/Protocol/SimpleTextInEx.h"
#include "platform/Protocol/SimpleTextOut.h"
#include "platform/Protocol/UnicodeCollation.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

namespace {

EFI_SYSTEM_TABLE *sST;
// The table pointers are filled in by RunProbe before the first probe runs, and the probes use
// them without checking.
EFI_BOOT_SERVICES *sBS;
EFI_RUNTIME_SERVICES *sRT;
// Receives each finished line. Everything the probe reports leaves through it, either from a Line
// or directly from RunProbe.
PROBE_EMIT sEmit;

// GUIDs of our own, so that nothing of the firmware answers for them.
EFI_GUID sProbeGuidA = {0x5F0E8C21, 0x3B1D, 0x4C57, {0x9A, 0x61, 0x2E, 0x44, 0x7D, 0x10, 0xB3, 0x01}};
EFI_GUID sProbeGuidB = {0x5F0E8C21, 0x3B1D, 0x4C57, {0x9A, 0x61, 0x2E, 0x44, 0x7D, 0x10, 0xB3, 0x02}};
// ProbeProtocols uses this one as its unknown protocol, so no earlier probe may leave it
// installed. Later it serves as the GUID of a package list and as the protocol of the driver
// probe's controller.
EFI_GUID sProbeGuidC = {0x5F0E8C21, 0x3B1D, 0x4C57, {0x9A, 0x61, 0x2E, 0x44, 0x7D, 0x10, 0xB3, 0x03}};

// A line under construction.
class Line {
 public:
  // Appends as much as fits and drops the rest without a sign, so a line holds at most 2047
  // characters. The buffer is terminated after each call, and the returned reference lets the
  // calls be chained.
  Line &Text(const CHAR8 *Text) {
    while (*Text != '\0' && mLength < sizeof(mBuffer) - 1) {
      mBuffer[mLength++] = *Text++;
    }
    mBuffer[mLength] = '\0';
    return *this;
  }

  // The digits come out lowest first and are turned round afterwards: 120 is collected as '0',
  // '2', '1'. The do-while makes 0 print one digit. The largest 64-bit value has 20 digits, so 24
  // bytes are enough.
  Line &Decimal(UINT64 Value) {
    CHAR8 Digits[24];
    UINTN Count = 0;
    do {
      Digits[Count++] = static_cast<CHAR8>('0' + Value % 10);
      Value /= 10;
    } while (Value != 0);
    CHAR8 Out[24];
    for (UINTN Index = 0; Index < Count; Index++) {
      Out[Index] = Digits[Count - 1 - Index];
    }
    Out[Count] = '\0';
    return Text(Out);
  }

  // Goes from the top four bits down and skips leading zeros. For 0x64 the first digit appears at
  // shift 4 and the next at shift 0. The test for shift 0 makes a value of 0 print as "0x0".
  // Prefix, 16 digits and terminator need 19 of the 20 bytes.
  Line &Hex(UINT64 Value) {
    CHAR8 Out[20] = {'0', 'x'};
    UINTN Count = 2;
    bool Started = false;
    for (int Shift = 60; Shift >= 0; Shift -= 4) {
      UINTN Nibble = (Value >> Shift) & 0xF;
      if (Nibble != 0 || Started || Shift == 0) {
        Out[Count++] = "0123456789ABCDEF"[Nibble];
        Started = true;
      }
    }
    Out[Count] = '\0';
    return Text(Out);
  }

  // Prints the status by name where there is one and otherwise as hex, so an unusual status still
  // gives a line that can be compared.
  Line &Status(EFI_STATUS Status) {
    const CHAR8 *Name = EfiStatusName(Status);
    if (Name != nullptr) {
      return Text(Name);
    }
    return Hex(Status);
  }

  VOID Emit() { sEmit(mBuffer); }

 private:
  // The text lives in the object itself, so Report can return a Line by value and the caller can
  // go on appending to it.
  CHAR8 mBuffer[2048] = {};
  UINTN mLength = 0;
};

// "<call> <kind> -> <status>", then the caller appends the shape and emits.
Line Report(const CHAR8 *Call, const CHAR8 *Kind, EFI_STATUS Status) {
  Line L;
  L.Text(Call).Text(" ").Text(Kind).Text(" -> ").Status(Status);
  return L;
}

// For calls where the status is the whole answer.
VOID Say(const CHAR8 *Call, const CHAR8 *Kind, EFI_STATUS Status) { Report(Call, Kind, Status).Emit(); }

VOID SayShape(const CHAR8 *Call, const CHAR8 *Kind, EFI_STATUS Status, const CHAR8 *Shape) {
  Report(Call, Kind, Status).Text(" ").Text(Shape).Emit();
}

// Prints a number with its label. Callers use it for sizes and counts that should not depend on
// the board.
VOID SayCount(const CHAR8 *Call, const CHAR8 *Kind, EFI_STATUS Status, const CHAR8 *What, UINT64 Count) {
  Report(Call, Kind, Status).Text(" ").Text(What).Text("=").Decimal(Count).Emit();
}

// "<call> <kind> -> <status>" and, on success, the text in double quotes (ASCII; others as '?').
Line ReportText(const CHAR8 *Call, const CHAR8 *Kind, EFI_STATUS Status, const CHAR16 *Text, UINTN Size) {
  // Text is looked at only after a success, so on an error it may be null or hold old contents.
  // Size is in bytes and limits the reading together with the terminator, and at most 95
  // characters are printed.
  Line L = Report(Call, Kind, Status);
  if (!EFI_ERROR(Status)) {
    CHAR8 Ascii[96];
    UINTN Index = 0;
    for (; Index < sizeof(Ascii) - 1 && Index < Size / sizeof(CHAR16) && Text[Index] != 0; Index++) {
      Ascii[Index] = Text[Index] < 0x80 ? static_cast<CHAR8>(Text[Index]) : '?';
    }
    Ascii[Index] = '\0';
    L.Text(" \"").Text(Ascii).Text("\"");
  }
  return L;
}

// "<call> <kind> -> <status> progress=<offset into Text>" (or "progress=outside").
Line ReportProgress(const CHAR8 *Call, const CHAR8 *Kind, EFI_STATUS Status, const CHAR16 *Text, const CHAR16 *Progress) {
  Line L = Report(Call, Kind, Status);
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  // A pointer to the terminator still counts as inside and gives the full length, which is how a
  // call says it got through the whole string. Anything before the text or behind its terminator
  // is "outside", so no address is ever printed.
  if (Progress >= Text && Progress <= Text + Length) {
    L.Text(" progress=").Decimal(static_cast<UINTN>(Progress - Text));
  } else {
    L.Text(" progress=outside");
  }
  return L;
}

//
// Pool and pages.
//
VOID ProbeMemory() {
  VOID *Buffer = nullptr;
  EFI_STATUS Status = sBS->AllocatePool(EfiBootServicesData, 64, &Buffer);
  SayShape("AllocatePool", "bs-data,64", Status, Buffer != nullptr ? "buffer" : "null");
  Status = sBS->FreePool(Buffer);
  Say("FreePool", "allocated", Status);

  VOID *Other = nullptr;
  Status = sBS->AllocatePool(static_cast<EFI_MEMORY_TYPE>(0x6FFFFFFFU), 64, &Other);  // Below the OEM range.
  Say("AllocatePool", "bad-type", Status);
  Status = sBS->AllocatePool(EfiBootServicesData, 64, nullptr);
  Say("AllocatePool", "null-out", Status);
  // A request for zero bytes may succeed or not. The shape records whether a pointer came back,
  // and the block is freed only if the call reported success.
  Status = sBS->AllocatePool(EfiBootServicesData, 0, &Other);
  SayShape("AllocatePool", "bs-data,0", Status, Other != nullptr ? "buffer" : "null");
  if (!EFI_ERROR(Status)) {
    (void)sBS->FreePool(Other);  // Only releases what the line above reported.
  }
  Status = sBS->FreePool(nullptr);
  Say("FreePool", "null", Status);

  EFI_PHYSICAL_ADDRESS Pages = 0;
  Status = sBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 3, &Pages);
  // The mask keeps the bits below a page boundary, so a zero result means the address is a
  // multiple of the page size. Only that fact is printed, not the address.
  SayShape("AllocatePages", "any,3", Status, (Pages & EFI_PAGE_MASK) == 0 ? "page-aligned" : "unaligned");
  Status = sBS->FreePages(Pages, 3);
  Say("FreePages", "allocated", Status);
  // The same range is freed a second time on purpose, to record how the firmware answers for pages
  // it has already taken back.
  Status = sBS->FreePages(Pages, 3);
  Say("FreePages", "freed", Status);
  Status = sBS->AllocatePages(MaxAllocateType, EfiBootServicesData, 1, &Pages);
  Say("AllocatePages", "bad-type", Status);
  // 0x1001 lies one byte past a page start, so it cannot be the address of a page.
  Status = sBS->FreePages(0x1001, 1);
  Say("FreePages", "unaligned", Status);
  // For AllocateAddress the variable is an input, the place that is asked for. This one is one
  // byte past a page start.
  Pages = 0x100001;
  Status = sBS->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Pages);
  Say("AllocatePages", "address,unaligned", Status);

  // The OEM (0x70000000 and up) and OS loader (0x80000000 and up) ranges are memory types that
  // pool and pages take alike; the value after the last type of the tables' revision is none.
  const struct {
    const CHAR8 *Kind;
    UINT32 Type;
  } Types[] = {{"oem-type", 0x70000000U}, {"os-type", 0x80000000U}, {"past-2.70-types", 15}};
  for (const auto &Case : Types) {
    // A fresh pointer for each type, so that a refused allocation cannot leave the pointer of the
    // round before.
    VOID *Typed = nullptr;
    Status = sBS->AllocatePool(static_cast<EFI_MEMORY_TYPE>(Case.Type), 32, &Typed);
    Say("AllocatePool", Case.Kind, Status);
    if (!EFI_ERROR(Status)) {
      (void)sBS->FreePool(Typed);  // Only the allocation was asked.
    }
    // Cleared because the previous use left an address in it and the call reads or writes it
    // depending on the allocation type.
    Pages = 0;
    Status = sBS->AllocatePages(AllocateAnyPages, static_cast<EFI_MEMORY_TYPE>(Case.Type), 1, &Pages);
    Say("AllocatePages", Case.Kind, Status);
    if (!EFI_ERROR(Status)) {
      (void)sBS->FreePages(Pages, 1);  // Likewise.
    }
  }

  // The image's own memory primitives (in a UEFI build they are ours, not a C library's): clears
  // and copies that overlap in both directions. The sizes are read through a volatile, so that
  // the compiler calls the primitives instead of expanding them in place.
  UINT8 Bytes[40];
  volatile UINTN Length = 30;
  // Fills the array with a value the counting pattern does not contain. The pattern covers indices
  // 0 to 29, so the bytes behind it show whether a copy went too far.
  SetMem(Bytes, sizeof(Bytes), 0xEE);
  for (UINTN Index = 0; Index < Length; Index++) {
    Bytes[Index] = static_cast<UINT8>(Index);
  }
  CopyMem(Bytes + 5, Bytes, Length);  // Destination above the source.
  // Values 0 to 29 now sit at indices 5 to 34. Index 4 keeps its old 4 and index 35 its filler. A
  // plain forward copy would have overwritten source bytes 5 and up before reading them, and index
  // 34 would not hold 29.
  bool Up = Bytes[4] == 4 && Bytes[5] == 0 && Bytes[34] == 29 && Bytes[35] == 0xEE;
  CopyMem(Bytes, Bytes + 5, Length);  // Destination below the source.
  // Copying back restores 0 to 29 at the front. Index 30 lies outside this copy and keeps what the
  // first copy put there, which is 30 - 5 = 25.
  bool Down = Bytes[0] == 0 && Bytes[29] == 29 && Bytes[30] == 25;
  SetMem(Bytes + 1, Length, 0x5A);
  // The fill covers indices 1 to 30. Its neighbours must be untouched: index 0 still holds 0, and
  // index 31 still holds 31 - 5 = 26 from the first copy.
  bool Cleared = Bytes[0] == 0 && Bytes[1] == 0x5A && Bytes[30] == 0x5A && Bytes[31] == 26;
  SayShape("CopyMem", "overlapping", EFI_SUCCESS, Up && Down && Cleared ? "correct" : "wrong");
}

//
// The tables an image is started with: each header's CRC-32 matches its table.
//
VOID ProbeTableCrc(const CHAR8 *Kind, EFI_TABLE_HEADER *Header) {
  // The checksum is computed with its own field set to zero, so the table is copied and the copy
  // changed. The live table stays as it is.
  UINT8 Copy[1024];
  // The size comes out of the table and is used both for the copy and for the checksum. It must
  // cover at least the header, because the CRC field is written in the copy, and it must fit the
  // local buffer.
  if (Header->HeaderSize > sizeof(Copy) || Header->HeaderSize < sizeof(EFI_TABLE_HEADER)) {
    SayShape("CalculateCrc32", Kind, EFI_BAD_BUFFER_SIZE, "odd-size");
    return;
  }
  CopyMem(Copy, Header, Header->HeaderSize);
  // Has to happen between the copy and the calculation: with the old checksum left in place the
  // result would not match a correct header.
  reinterpret_cast<EFI_TABLE_HEADER *>(Copy)->CRC32 = 0;
  UINT32 Crc = 0;
  EFI_STATUS Status = sBS->CalculateCrc32(Copy, Header->HeaderSize, &Crc);
  SayShape("CalculateCrc32", Kind, Status, Crc == Header->CRC32 ? "header-crc-matches" : "header-crc-stale");
}

VOID ProbeTables() {
  ProbeTableCrc("system-table", &sST->Hdr);
  ProbeTableCrc("boot-services", &sBS->Hdr);
  ProbeTableCrc("runtime-services", &sRT->Hdr);
  // The revision is printed as hex. Whether the three console pointers are set is reported as one
  // word, since their values are addresses.
  Report("SystemTable", "revision", EFI_SUCCESS).Text(" ").Hex(sST->Hdr.Revision)
      .Text(sST->ConIn != nullptr && sST->ConOut != nullptr && sST->StdErr != nullptr ? " consoles" : " no-consoles").Emit();
}

//
// Events, timers and task priority.
//
UINTN sNotifyCount;
// The task priority at which the last counted notification ran.
EFI_TPL sNotifyTpl;

// Counts the call and finds out the current priority level. The boot services have no call that
// only reads the level, so it is raised to the top, which returns the old one, and lowered again
// at once.
VOID EFIAPI CountingNotify(EFI_EVENT Event, VOID *Context) {
  sNotifyCount++;
  EFI_TPL Current = sBS->RaiseTPL(TPL_HIGH_LEVEL);
  sBS->RestoreTPL(Current);
  sNotifyTpl = Current;
}

// Collects one letter for each notification in the order they run. The last slot is kept free,
// because a terminator is written behind the letters before they are printed.
CHAR8 sOrder[16];
UINTN sOrderLength;

// The context is not a pointer to anything: it carries a character code cast to a pointer, and the
// cast back yields the letter to note down.
VOID EFIAPI OrderNotify(EFI_EVENT Event, VOID *Context) {
  if (sOrderLength < sizeof(sOrder) - 1) {
    sOrder[sOrderLength++] = static_cast<CHAR8>(reinterpret_cast<UINTN>(Context));
  }
}

// Each group of lines creates its own event and closes it again, so no timer or notification of
// one group can still fire in the next. The counters are set to zero right before the step they
// measure.
VOID ProbeEvents() {
  EFI_EVENT Timer = nullptr;
  EFI_STATUS Status = sBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer);
  Say("CreateEvent", "timer", Status);
  Status = sBS->CheckEvent(Timer);
  Say("CheckEvent", "timer,unarmed", Status);
  // Timer periods are in units of 100 ns, so 10000 is 1 ms. Stall below counts microseconds, so
  // its 50000 is 50 ms, well past the moment the timer is due.
  Status = sBS->SetTimer(Timer, TimerRelative, 10000);  // 1 ms
  Say("SetTimer", "relative,1ms", Status);
  Status = sBS->Stall(50000);
  Say("Stall", "50ms", Status);
  Status = sBS->CheckEvent(Timer);
  Say("CheckEvent", "timer,expired", Status);
  // Asked twice on purpose. A successful check takes the signal away, so the second call shows
  // whether the one-shot timer was really used up.
  Status = sBS->CheckEvent(Timer);
  Say("CheckEvent", "timer,checked", Status);
  Status = sBS->SetTimer(Timer, TimerCancel, 0);
  Say("SetTimer", "cancel", Status);
  Status = sBS->CloseEvent(Timer);
  Say("CloseEvent", "timer", Status);

  EFI_EVENT Bad = nullptr;
  // These four creations each break one rule: a notify event without a function, a priority that
  // events may not use, signal and wait notification at once, and no place for the result.
  Status = sBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, &Bad);
  Say("CreateEvent", "notify-signal,no-function", Status);
  Status = sBS->CreateEvent(EVT_NOTIFY_SIGNAL, 3, CountingNotify, nullptr, &Bad);
  Say("CreateEvent", "notify-signal,bad-tpl", Status);
  Status = sBS->CreateEvent(EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, CountingNotify, nullptr, &Bad);
  Say("CreateEvent", "signal-and-wait", Status);
  Status = sBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, nullptr);
  Say("CreateEvent", "null-out", Status);

  EFI_EVENT Signal = nullptr;
  Status = sBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountingNotify, nullptr, &Signal);
  Say("CreateEvent", "notify-signal", Status);
  sNotifyCount = 0;
  Status = sBS->SignalEvent(Signal);
  Report("SignalEvent", "at-application", Status).Text(" notified=").Decimal(sNotifyCount)
      .Text(" tpl=").Decimal(sNotifyTpl).Emit();
  // From here the same signal is sent with the priority raised above that of the event, so its
  // notification has to wait.
  sNotifyCount = 0;
  EFI_TPL Old = sBS->RaiseTPL(TPL_NOTIFY);
  Status = sBS->SignalEvent(Signal);
  // Read before the level drops again. The pair of numbers shows when the function ran: 0 here and
  // 1 after the restore means it was held back and then delivered once.
  UINTN WhileRaised = sNotifyCount;
  sBS->RestoreTPL(Old);
  Report("SignalEvent", "at-notify", Status).Text(" notified-while-raised=").Decimal(WhileRaised)
      .Text(" after-restore=").Decimal(sNotifyCount).Emit();
  // An event with a signal notification is not meant to be checked or waited for, and this and the
  // next call record how the firmware refuses that.
  Status = sBS->CheckEvent(Signal);
  Say("CheckEvent", "notify-signal", Status);
  UINTN Index = 0;
  Status = sBS->WaitForEvent(1, &Signal, &Index);
  Say("WaitForEvent", "notify-signal", Status);
  Status = sBS->CloseEvent(Signal);
  Say("CloseEvent", "notify-signal", Status);

  EFI_EVENT Periodic = nullptr;
  Status = sBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountingNotify, nullptr, &Periodic);
  Say("CreateEvent", "timer,notify-signal", Status);
  sNotifyCount = 0;
  Status = sBS->SetTimer(Periodic, TimerPeriodic, 100000);  // 10 ms
  Say("SetTimer", "periodic,10ms", Status);
  (void)sBS->Stall(100000);  // Reported on its own line above; here it only lets time pass.
  Status = sBS->SetTimer(Periodic, TimerCancel, 0);
  // A 10 ms period fits ten times into the 100 ms stall. Two are enough for the verdict, so a
  // coarse system timer does not change the line.
  SayShape("SetTimer", "cancel-periodic", Status, sNotifyCount >= 2 ? "fired-repeatedly" : "fired-too-few");
  Status = sBS->CloseEvent(Periodic);
  Say("CloseEvent", "timer,notify-signal", Status);

  EFI_EVENT Wait = nullptr;
  Status = sBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Wait);
  (void)sBS->SetTimer(Wait, TimerRelative, 20000);  // 2 ms; the wait below reports the outcome.
  // A value the call cannot return for a list of one event, so that the printed index shows
  // whether the service filled it in.
  Index = 99;
  Status = sBS->WaitForEvent(1, &Wait, &Index);
  Report("WaitForEvent", "timer", Status).Text(" index=").Decimal(Index).Emit();
  (void)sBS->CloseEvent(Wait);  // Closing the probe's own event: nothing to report.

  Old = sBS->RaiseTPL(TPL_CALLBACK);
  Report("RaiseTPL", "callback", EFI_SUCCESS).Text(" old=").Decimal(Old).Emit();
  sBS->RestoreTPL(Old);

  // Notifications queued while the level is high run highest TPL first when it drops, each only
  // once however often it was signalled.
  EFI_EVENT AtCallback = nullptr;
  EFI_EVENT AtNotify = nullptr;
  (void)sBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OrderNotify, reinterpret_cast<VOID *>(static_cast<UINTN>('C')),
                         &AtCallback);  // Both creations are shown by the line below.
  (void)sBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OrderNotify, reinterpret_cast<VOID *>(static_cast<UINTN>('N')),
                         &AtNotify);
  // Cleared after both events exist and before the first signal, so the letters noted down come
  // from this experiment alone.
  sOrderLength = 0;
  Old = sBS->RaiseTPL(TPL_HIGH_LEVEL);
  Status = sBS->SignalEvent(AtCallback);
  (void)sBS->SignalEvent(AtCallback);  // A second signal while queued changes nothing.
  (void)sBS->SignalEvent(AtNotify);
  // Taken while the level is still at the top. Any letter noted by now would mean that a
  // notification broke through the raised level.
  UINTN WhileHigh = sOrderLength;
  sBS->RestoreTPL(Old);
  // Turns the collected letters into a string. 'N' before 'C' shows the notify-level function ran
  // first, and a single 'C' shows that two signals while queued made one call.
  sOrder[sOrderLength] = '\0';
  Report("RestoreTPL", "queued-callback-and-notify", Status).Text(" while-high=").Decimal(WhileHigh).Text(" order=")
      .Text(sOrder).Emit();
  (void)sBS->CloseEvent(AtCallback);  // The probe's own events.
  (void)sBS->CloseEvent(AtNotify);

  // An event group of the probe's own: signalling one member notifies every member.
  EFI_EVENT First = nullptr;
  EFI_EVENT Second = nullptr;
  Status = sBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OrderNotify, reinterpret_cast<VOID *>(static_cast<UINTN>('1')),
                              &sProbeGuidB, &First);
  Say("CreateEventEx", "group", Status);
  (void)sBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OrderNotify, reinterpret_cast<VOID *>(static_cast<UINTN>('2')),
                           &sProbeGuidB, &Second);  // Shown by the signal below.
  // Both members note a letter when they run, so a count of 2 means that the signal reached the
  // whole group. After Second is closed, the same signal can only reach First.
  sOrderLength = 0;
  Status = sBS->SignalEvent(First);
  Report("SignalEvent", "group-member", Status).Text(" notified=").Decimal(sOrderLength).Emit();
  (void)sBS->CloseEvent(Second);
  sOrderLength = 0;
  Status = sBS->SignalEvent(First);
  Report("SignalEvent", "group-after-close", Status).Text(" notified=").Decimal(sOrderLength).Emit();
  (void)sBS->CloseEvent(First);
  // The variable First is free for reuse here, since its event was closed two lines up.
  Status = sBS->CreateEventEx(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OrderNotify, nullptr, &sProbeGuidB, &First);
  Say("CreateEventEx", "timer-in-group", Status);
  if (!EFI_ERROR(Status)) {
    (void)sBS->CloseEvent(First);  // Only the creation was asked.
  }

  // A wait event runs its notify function when it is checked and not yet signalled.
  EFI_EVENT Waiter = nullptr;
  Status = sBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_CALLBACK, OrderNotify, reinterpret_cast<VOID *>(static_cast<UINTN>('W')),
                            &Waiter);
  // Cleared right before the check, so the count printed with it tells how often checking alone
  // called the function.
  sOrderLength = 0;
  EFI_STATUS Checked = sBS->CheckEvent(Waiter);
  Report("CheckEvent", "notify-wait", Checked).Text(" notified=").Decimal(sOrderLength).Emit();
  (void)sBS->CloseEvent(Waiter);  // The probe's own event.
}

//
// Protocol handler services.
//
UINTN sInterfaceA = 0xA;
// For these variables it is the address that matters. The probe installs the addresses as
// interfaces and compares what comes back with them; the values are not read.
UINTN sInterfaceA2 = 0xA2;
UINTN sInterfaceB = 0xB;
UINTN sInstallNotifies;

// Counts how often the firmware reports an installation of the protocol that the event is
// registered for.
VOID EFIAPI InstallNotify(EFI_EVENT Event, VOID *Context) { sInstallNotifies++; }

// Runs as one long story on one handle, so the order matters: a later step relies on the interface
// that an earlier one installed or replaced. At the end the probe's protocols are removed again,
// because GUID C must be unknown to the later probes.
VOID ProbeProtocols(EFI_HANDLE ImageHandle) {
  EFI_HANDLE Handle = nullptr;
  // A null handle asks for a new one, which is written back. The next call passes that handle
  // again, so it tests a second copy of the same protocol on the same handle.
  EFI_STATUS Status = sBS->InstallProtocolInterface(&Handle, &sProbeGuidA, EFI_NATIVE_INTERFACE, &sInterfaceA);
  SayShape("InstallProtocolInterface", "new-handle", Status, Handle != nullptr ? "handle" : "null");
  Status = sBS->InstallProtocolInterface(&Handle, &sProbeGuidA, EFI_NATIVE_INTERFACE, &sInterfaceA);
  Say("InstallProtocolInterface", "duplicate", Status);
  Status = sBS->InstallProtocolInterface(nullptr, &sProbeGuidA, EFI_NATIVE_INTERFACE, &sInterfaceA);
  Say("InstallProtocolInterface", "null-handle-pointer", Status);

  VOID *Found = nullptr;
  Status = sBS->HandleProtocol(Handle, &sProbeGuidA, &Found);
  // The pointer is compared and not printed, since an address would differ from run to run.
  SayShape("HandleProtocol", "installed", Status, Found == &sInterfaceA ? "same-interface" : "other");
  Status = sBS->HandleProtocol(Handle, &sProbeGuidB, &Found);
  Say("HandleProtocol", "absent", Status);
  Status = sBS->HandleProtocol(nullptr, &sProbeGuidA, &Found);
  Say("HandleProtocol", "null-handle", Status);
  Status = sBS->HandleProtocol(Handle, &sProbeGuidA, nullptr);
  Say("HandleProtocol", "null-out", Status);

  // Replaces the first interface by the second. What the handle then returns is looked up
  // separately, because the status alone does not show which pointer is installed.
  Status = sBS->ReinstallProtocolInterface(Handle, &sProbeGuidA, &sInterfaceA, &sInterfaceA2);
  (void)sBS->HandleProtocol(Handle, &sProbeGuidA, &Found);  // The shape below shows its result.
  SayShape("ReinstallProtocolInterface", "installed", Status, Found == &sInterfaceA2 ? "new-interface" : "old");
  // The first interface is no longer the installed one, so this call names an old interface that
  // does not match.
  Status = sBS->ReinstallProtocolInterface(Handle, &sProbeGuidA, &sInterfaceA, &sInterfaceA2);
  Say("ReinstallProtocolInterface", "wrong-old", Status);

  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  Status = sBS->LocateHandleBuffer(ByProtocol, &sProbeGuidA, nullptr, &Count, &Handles);
  SayCount("LocateHandleBuffer", "by-protocol", Status, "handles", Count);
  if (!EFI_ERROR(Status)) {
    (void)sBS->FreePool(Handles);  // The buffer was reported above.
  }
  Status = sBS->LocateHandleBuffer(ByProtocol, &sProbeGuidC, nullptr, &Count, &Handles);
  Say("LocateHandleBuffer", "unknown-protocol", Status);
  Status = sBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles);
  SayShape("LocateHandleBuffer", "all", Status, Count > 1 ? "many" : "few");
  if (!EFI_ERROR(Status)) {
    (void)sBS->FreePool(Handles);  // The buffer was reported above.
  }
  UINTN Size = 0;
  // A size of 0 with no buffer asks how much room is needed. One handle has the protocol, so the
  // size of one handle is what should come back.
  Status = sBS->LocateHandle(ByProtocol, &sProbeGuidA, nullptr, &Size, nullptr);
  SayCount("LocateHandle", "by-protocol,size-0", Status, "size", Size);

  Status = sBS->LocateProtocol(&sProbeGuidA, nullptr, &Found);
  SayShape("LocateProtocol", "installed", Status, Found == &sInterfaceA2 ? "same-interface" : "other");
  Status = sBS->LocateProtocol(&sProbeGuidC, nullptr, &Found);
  Say("LocateProtocol", "unknown", Status);

  EFI_GUID **Guids = nullptr;
  Status = sBS->ProtocolsPerHandle(Handle, &Guids, &Count);
  SayCount("ProtocolsPerHandle", "probe-handle", Status, "protocols", Count);
  if (!EFI_ERROR(Status)) {
    (void)sBS->FreePool(Guids);  // The buffer was reported above.
  }

  EFI_EVENT Notify = nullptr;
  Status = sBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, InstallNotify, nullptr, &Notify);
  VOID *Registration = nullptr;
  Status = sBS->RegisterProtocolNotify(&sProbeGuidB, Notify, &Registration);
  SayShape("RegisterProtocolNotify", "probe-guid", Status, Registration != nullptr ? "key" : "null");
  // Set after the registration and right before the installation, so notifications for anything
  // earlier are not counted.
  sInstallNotifies = 0;
  EFI_HANDLE HandleB = nullptr;
  Status = sBS->InstallProtocolInterface(&HandleB, &sProbeGuidB, EFI_NATIVE_INTERFACE, &sInterfaceB);
  Report("InstallProtocolInterface", "notified-guid", Status).Text(" notified=").Decimal(sInstallNotifies).Emit();
  EFI_HANDLE Next = nullptr;
  // The size is both input and output, so it is set anew before each of the two calls.
  Size = sizeof(Next);
  Status = sBS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Next);
  SayShape("LocateHandle", "by-register-notify,first", Status, Next == HandleB ? "new-handle" : "other");
  Size = sizeof(Next);
  // A registration hands out a new handle once. With nothing installed since the first call, this
  // one asks whether the firmware remembers what it has already returned.
  Status = sBS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Next);
  Say("LocateHandle", "by-register-notify,again", Status);
  // Must be gone before the last part of this function, which installs the same GUID again on a
  // different handle.
  Status = sBS->UninstallProtocolInterface(HandleB, &sProbeGuidB, &sInterfaceB);
  Say("UninstallProtocolInterface", "notified-guid", Status);
  Status = sBS->CloseEvent(Notify);
  Say("CloseEvent", "notify", Status);
  Status = sBS->RegisterProtocolNotify(&sProbeGuidB, nullptr, &Registration);
  Say("RegisterProtocolNotify", "null-event", Status);

  // The second interface has been installed since the replacement above, so naming the first one
  // must not remove anything. The correct removal follows, and with it the handle loses its last
  // protocol.
  Status = sBS->UninstallProtocolInterface(Handle, &sProbeGuidA, &sInterfaceA);
  Say("UninstallProtocolInterface", "wrong-interface", Status);
  Status = sBS->UninstallProtocolInterface(Handle, &sProbeGuidA, &sInterfaceA2);
  Say("UninstallProtocolInterface", "installed", Status);
  // Handle still has its old value, although nothing is installed on it any more. The call asks
  // how a handle that no longer exists is treated.
  Status = sBS->UninstallProtocolInterface(Handle, &sProbeGuidA, &sInterfaceA2);
  Say("UninstallProtocolInterface", "removed-handle", Status);

  // Needs to be null again: with the stale value the next call would be taken as a request to
  // extend an existing handle.
  Handle = nullptr;
  Status = sBS->InstallMultipleProtocolInterfaces(&Handle, &sProbeGuidA, &sInterfaceA, &sProbeGuidB,
                                                  &sInterfaceB, nullptr);
  SayShape("InstallMultipleProtocolInterfaces", "two", Status, Handle != nullptr ? "handle" : "null");
  EFI_HANDLE Second = nullptr;
  // The same GUID appears twice in one list, so the second entry cannot be installed. The lookup
  // that follows shows whether the first entry was taken back as well.
  Status = sBS->InstallMultipleProtocolInterfaces(&Second, &sProbeGuidC, &sInterfaceA, &sProbeGuidC,
                                                  &sInterfaceB, nullptr);
  Say("InstallMultipleProtocolInterfaces", "duplicate-in-list", Status);
  Status = sBS->LocateProtocol(&sProbeGuidC, nullptr, &Found);
  Say("LocateProtocol", "after-failed-multiple", Status);
  Status = sBS->UninstallMultipleProtocolInterfaces(Handle, &sProbeGuidA, &sInterfaceA, &sProbeGuidB,
                                                    &sInterfaceB, nullptr);
  Say("UninstallMultipleProtocolInterfaces", "two", Status);

  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  Status = sBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Image));
  if (EFI_ERROR(Status)) {
    Say("HandleProtocol", "loaded-image", Status);
  } else {
    // The image's copy of the system table pointer is compared with the one the probe was started
    // with, and only the outcome is printed.
    Report("HandleProtocol", "loaded-image", Status).Text(" revision=").Hex(Image->Revision)
        .Text(Image->SystemTable == sST ? " system-table" : " other-table").Emit();
  }
}

//
// Connecting a driver of the probe's own to a controller of its own.
//
EFI_HANDLE sBindingHandle;
UINTN sControllerInterface = 0xC;
// Counts successful starts. It is set to zero once in ProbeDrivers, so the numbers on the connect
// lines add up over the calls.
UINTN sStarts;

// Tests by opening the protocol in the same way as a start would and closing it again at once.
// Without the close, the start that follows would find the controller already taken by this
// driver.
EFI_STATUS EFIAPI ProbeSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = sBS->OpenProtocol(Controller, &sProbeGuidC, &Interface, This->DriverBindingHandle, Controller,
                                        EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;  // Not ours, or already started (EFI_ALREADY_STARTED).
  }
  (void)sBS->CloseProtocol(Controller, &sProbeGuidC, This->DriverBindingHandle, Controller);  // Only tested.
  return EFI_SUCCESS;
}

// Opens the protocol and leaves it open. That open entry is what marks the controller as managed,
// and it is what ProbeSupported runs into on the next connect.
EFI_STATUS EFIAPI ProbeStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = sBS->OpenProtocol(Controller, &sProbeGuidC, &Interface, This->DriverBindingHandle, Controller,
                                        EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (!EFI_ERROR(Status)) {
    sStarts++;
  }
  return Status;
}

// Removes the entry that ProbeStart left, with the same agent and controller, so a later connect
// can start the driver again. The driver creates no children, so that list is not looked at.
EFI_STATUS EFIAPI ProbeStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Children, EFI_HANDLE *ChildBuffer) {
  return sBS->CloseProtocol(Controller, &sProbeGuidC, This->DriverBindingHandle, Controller);
}

// The two handles are null here because they are known only at run time; ProbeDrivers fills them
// in.
EFI_DRIVER_BINDING_PROTOCOL sProbeBinding = {ProbeSupported, ProbeStart, ProbeStop, 0x10, nullptr, nullptr};

VOID ProbeDrivers(EFI_HANDLE ImageHandle) {
  sProbeBinding.ImageHandle = ImageHandle;
  sBindingHandle = nullptr;
  EFI_STATUS Status = sBS->InstallProtocolInterface(&sBindingHandle, &gEfiDriverBindingProtocolGuid, EFI_NATIVE_INTERFACE,
                                                    &sProbeBinding);
  Say("InstallProtocolInterface", "driver-binding", Status);
  if (EFI_ERROR(Status)) {
    return;
  }
  // Has to be set before the first connect, since all three driver functions pass this handle as
  // the agent that opens or closes the protocol.
  sProbeBinding.DriverBindingHandle = sBindingHandle;
  EFI_HANDLE Controller = nullptr;
  (void)sBS->InstallProtocolInterface(&Controller, &sProbeGuidC, EFI_NATIVE_INTERFACE, &sControllerInterface);
  // The list of preferred drivers ends with a null handle.
  EFI_HANDLE Drivers[] = {sBindingHandle, nullptr};
  sStarts = 0;
  Status = sBS->ConnectController(Controller, Drivers, nullptr, FALSE);
  SayCount("ConnectController", "probe-driver", Status, "starts", sStarts);
  // Nothing was disconnected in between, so the driver should not be started again: a firmware
  // that gets this right shows the same number as on the line before.
  Status = sBS->ConnectController(Controller, Drivers, nullptr, FALSE);
  SayCount("ConnectController", "already-managed", Status, "starts", sStarts);
  Status = sBS->ConnectController(Controller, Drivers, nullptr, TRUE);
  SayCount("ConnectController", "already-managed,recursive", Status, "starts", sStarts);
  Status = sBS->DisconnectController(Controller, sBindingHandle, nullptr);
  Say("DisconnectController", "probe-driver", Status);
  // After the disconnect the controller is free again, so one more start is expected on top of the
  // earlier count.
  Status = sBS->ConnectController(Controller, Drivers, nullptr, FALSE);
  SayCount("ConnectController", "after-disconnect", Status, "starts", sStarts);
  (void)sBS->DisconnectController(Controller, sBindingHandle, nullptr);  // Back to unmanaged.
  (void)sBS->UninstallProtocolInterface(Controller, &sProbeGuidC, &sControllerInterface);
  Status = sBS->UninstallProtocolInterface(sBindingHandle, &gEfiDriverBindingProtocolGuid, &sProbeBinding);
  Say("UninstallProtocolInterface", "driver-binding", Status);
}

//
// Variables.
//
CHAR16 sVarName[] = u"ProbeVariable";
// Writable arrays, because the variable services take names as plain CHAR16 pointers without
// const. Nothing may be stored under this second name, as it stands for the missing variable.
CHAR16 sMissingName[] = u"ProbeMissing";

// Creates one variable, reads it, breaks a rule with each of several writes, appends to it, finds
// it in the walk and deletes it. Each step depends on the variable still having the contents the
// step before left.
VOID ProbeVariables() {
  UINT32 Data = 0x12345678;
  EFI_STATUS Status = sRT->SetVariable(sVarName, &sProbeGuidA,
                                       EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Data),
                                       &Data);
  Say("SetVariable", "nv-bs,4", Status);
  UINTN Size = 0;
  UINT32 Attributes = 0;
  // Asking with size 0 and no buffer gives the needed size back without any data.
  Status = sRT->GetVariable(sVarName, &sProbeGuidA, &Attributes, &Size, nullptr);
  SayCount("GetVariable", "size-0", Status, "size", Size);
  UINT32 Read = 0;
  Size = sizeof(Read);
  Status = sRT->GetVariable(sVarName, &sProbeGuidA, &Attributes, &Size, &Read);
  Report("GetVariable", "fits", Status).Text(" attributes=").Hex(Attributes)
      .Text(Read == Data ? " same-data" : " other-data").Emit();
  // Size still holds the 4 bytes from the read above. A size that is not 0 together with a null
  // buffer is the mistake being tested.
  Status = sRT->GetVariable(sVarName, &sProbeGuidA, nullptr, &Size, nullptr);
  Say("GetVariable", "null-data,size-4", Status);
  Status = sRT->GetVariable(sMissingName, &sProbeGuidA, nullptr, &Size, &Read);
  Say("GetVariable", "missing", Status);
  Status = sRT->GetVariable(nullptr, &sProbeGuidA, nullptr, &Size, &Read);
  Say("GetVariable", "null-name", Status);

  // The variable was created as non-volatile, and this write leaves that attribute out while it
  // keeps everything else.
  Status = sRT->SetVariable(sVarName, &sProbeGuidA, EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Data), &Data);
  Say("SetVariable", "attribute-change", Status);
  Status = sRT->SetVariable(sMissingName, &sProbeGuidA, EFI_VARIABLE_RUNTIME_ACCESS, sizeof(Data), &Data);
  Say("SetVariable", "runtime-without-bs", Status);
  Status = sRT->SetVariable(sMissingName, &sProbeGuidA, EFI_VARIABLE_BOOTSERVICE_ACCESS, 0, nullptr);
  Say("SetVariable", "delete-missing", Status);
  UINT32 More = 0x9ABCDEF0;
  // The data is added behind the existing 4 bytes, so the size read back should be 8. Reading the
  // size is also how a refused append would show, since the old length would remain.
  Status = sRT->SetVariable(sVarName, &sProbeGuidA,
                            EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_APPEND_WRITE,
                            sizeof(More), &More);
  Size = 0;
  (void)sRT->GetVariable(sVarName, &sProbeGuidA, nullptr, &Size, nullptr);  // Size shown below.
  SayCount("SetVariable", "append", Status, "size", Size);

  // Walk every variable: the firmware's own ones differ between boards, so only the walk's end
  // and whether our variable was seen are reported.
  CHAR16 Name[128] = {};
  EFI_GUID Guid = {};
  UINTN Seen = 0;
  bool Ours = false;
  for (;;) {
    // The size is changed by each call and so is set again in each round. Name and Guid must not
    // be reset: they hold the variable found last, and the service continues from there. The empty
    // name at the start asks for the first one.
    UINTN NameSize = sizeof(Name);
    Status = sRT->GetNextVariableName(&NameSize, Name, &Guid);
    if (EFI_ERROR(Status)) {
      break;
    }
    Seen++;
    // Only the vendor GUID is compared. It is the probe's own, and at this point the one variable
    // expected under it is the one created above.
    if (CompareGuid(&Guid, &sProbeGuidA)) {
      Ours = true;
    }
  }
  Report("GetNextVariableName", "walk", Status).Text(Ours ? " found-ours" : " missed-ours")
      .Text(Seen > 0 ? " some" : " none").Emit();
  // Two characters with an empty name: a search from the beginning whose result does not fit. The
  // buffer can hold one letter and the terminator.
  CHAR16 Tiny[2] = {};
  UINTN TinySize = sizeof(Tiny);
  Status = sRT->GetNextVariableName(&TinySize, Tiny, &Guid);
  SayShape("GetNextVariableName", "small-buffer", Status, TinySize > sizeof(Tiny) ? "size-grown" : "size-kept");
  CHAR16 Unknown[32] = u"ProbeMissing";
  UINTN UnknownSize = sizeof(Unknown);
  // Starts from a name that does not exist, which gives the service no place to continue from.
  Status = sRT->GetNextVariableName(&UnknownSize, Unknown, &sProbeGuidA);
  Say("GetNextVariableName", "not-a-variable", Status);

  // A size of 0 deletes a variable. The attributes are the ones it was created with, so they
  // cannot be the reason for a refusal.
  Status = sRT->SetVariable(sVarName, &sProbeGuidA, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, 0,
                            nullptr);
  Say("SetVariable", "delete", Status);
  Size = sizeof(Read);
  Status = sRT->GetVariable(sVarName, &sProbeGuidA, nullptr, &Size, &Read);
  Say("GetVariable", "deleted", Status);

  UINT64 MaxStorage = 0;
  UINT64 Remaining = 0;
  UINT64 MaxVariable = 0;
  Status = sRT->QueryVariableInfo(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, &MaxStorage,
                                  &Remaining, &MaxVariable);
  // The amounts differ between boards, so only their relation is reported: no more free space than
  // there is in total, and room for a variable at all.
  SayShape("QueryVariableInfo", "nv-bs", Status, Remaining <= MaxStorage && MaxVariable > 0 ? "consistent" : "odd");
  Status = sRT->QueryVariableInfo(0, &MaxStorage, &Remaining, &MaxVariable);
  Say("QueryVariableInfo", "no-attributes", Status);
}

//
// The variables UEFI defines under the global GUID: which exist with which attributes, and the
// rules SetVariable applies to them.
//
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// For variables that the firmware builds anew at each start and that are therefore not stored.
constexpr UINT32 kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// "GetVariable <kind> -> <status> attributes=<hex>", for a global variable.
VOID ReportGlobal(const CHAR8 *Kind, const CHAR16 *Name) {
  // Receives the data only so that the read can succeed. The contents depend on the board; the
  // line tells the attributes and whether there was any data.
  UINT8 Data[512];
  UINTN Size = sizeof(Data);
  UINT32 Attributes = 0;
  EFI_STATUS Status = sRT->GetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, &Attributes, &Size, Data);
  Line L = Report("GetVariable", Kind, Status);
  if (!EFI_ERROR(Status)) {
    L.Text(" attributes=").Hex(Attributes).Text(Size > 0 ? " data" : " empty");
  }
  L.Emit();
}

// Reports the known variables first, before anything is written, then tries the writes. Timeout
// and the platform language are saved before the probe changes them and written back afterwards if
// they existed.
VOID ProbeGlobalVariables() {
  const struct {
    const CHAR8 *Kind;
    const CHAR16 *Name;
  } Known[] = {
      {"global,PlatformLangCodes", u"PlatformLangCodes"}, {"global,LangCodes", u"LangCodes"},
      {"global,PlatformLang", u"PlatformLang"},           {"global,Lang", u"Lang"},
      {"global,Timeout", u"Timeout"},                     {"global,BootOrder", u"BootOrder"},
      {"global,BootCurrent", u"BootCurrent"},             {"global,BootOptionSupport", u"BootOptionSupport"},
      {"global,OsIndicationsSupported", u"OsIndicationsSupported"},
      {"global,ConOut", u"ConOut"},                       {"global,ConIn", u"ConIn"},
      {"global,ErrOut", u"ErrOut"},
  };
  for (const auto &Variable : Known) {
    ReportGlobal(Variable.Kind, Variable.Name);
  }

  UINT16 Timeout = 0;
  UINTN Size = sizeof(Timeout);
  UINT32 Attributes = 0;
  // The result is kept until the end of the write tests. It decides whether there is an old value
  // to put back, and Attributes and Timeout then hold what to write.
  EFI_STATUS Had = sRT->GetVariable(const_cast<CHAR16 *>(u"Timeout"), &gEfiGlobalVariableGuid, &Attributes, &Size, &Timeout);
  UINT16 Value = 7;
  UINT32 Wide = 7;
  // Three bytes cannot be a list of 16-bit option numbers, which makes it a wrong size for
  // BootOrder.
  UINT8 Odd[3] = {1, 0, 2};
  UINT64 Indications = 0;
  CHAR8 Codes[] = "en-US";
  CHAR8 Unsupported[] = "xx-XX";
  // The rows are written from top to bottom, and order counts: a later row can meet what an
  // earlier one left behind, as with the made-up name that is written and then deleted. A size of
  // 0 with null data is a deletion.
  const struct {
    const CHAR8 *Kind;
    const CHAR16 *Name;
    UINT32 Attributes;
    UINTN Size;
    VOID *Data;
  } Writes[] = {
      {"global,Timeout,bs-only", u"Timeout", EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Value), &Value},
      {"global,Timeout,nv-bs", u"Timeout", EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Value), &Value},
      {"global,Timeout,4-bytes", u"Timeout", kNvBsRt, sizeof(Wide), &Wide},
      {"global,Timeout", u"Timeout", kNvBsRt, sizeof(Value), &Value},
      {"global,made-up-name", u"ProbeGlobal", kNvBsRt, sizeof(Value), &Value},
      {"global,made-up-name,delete", u"ProbeGlobal", 0, 0, nullptr},
      {"global,PlatformLangCodes", u"PlatformLangCodes", kBsRt, sizeof(Codes), Codes},
      {"global,PlatformLangCodes,delete", u"PlatformLangCodes", 0, 0, nullptr},
      {"global,LangCodes", u"LangCodes", kBsRt, 3, Codes},
      {"global,PlatformLang,bs-only", u"PlatformLang", EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Codes), Codes},
      {"global,PlatformLang,unsupported", u"PlatformLang", kNvBsRt, sizeof(Unsupported), Unsupported},
      {"global,BootOrder,odd-size", u"BootOrder", kNvBsRt, sizeof(Odd), Odd},
      {"global,BootNext,delete-missing", u"BootNext", 0, 0, nullptr},
      {"global,BootCurrent", u"BootCurrent", kBsRt, sizeof(Value), &Value},
      {"global,BootOptionSupport", u"BootOptionSupport", kBsRt, sizeof(Wide), &Wide},
      {"global,OsIndicationsSupported", u"OsIndicationsSupported", kBsRt, sizeof(Indications), &Indications},
      {"global,OsIndications,4-bytes", u"OsIndications", kNvBsRt, sizeof(Wide), &Wide},
      {"global,Boot000g", u"Boot000g", kNvBsRt, sizeof(Value), &Value},
      {"global,BootNext,1-byte", u"BootNext", kNvBsRt, 1, &Value},
      {"global,Lang,no-terminator", u"Lang", kNvBsRt, 3, Codes},
  };
  for (const auto &Write : Writes) {
    EFI_STATUS Status = sRT->SetVariable(const_cast<CHAR16 *>(Write.Name), &gEfiGlobalVariableGuid, Write.Attributes,
                                         Write.Size, Write.Data);
    Say("SetVariable", Write.Kind, Status);
  }
  Size = sizeof(Value);
  // Cleared so that the number printed comes from the read and not from the value that was
  // written. If only the correct Timeout row was accepted, 7 comes back.
  Value = 0;
  EFI_STATUS Status = sRT->GetVariable(const_cast<CHAR16 *>(u"Timeout"), &gEfiGlobalVariableGuid, nullptr, &Size, &Value);
  Report("GetVariable", "global,Timeout,written", Status).Text(" value=").Decimal(Value).Emit();
  if (!EFI_ERROR(Had)) {
    (void)sRT->SetVariable(const_cast<CHAR16 *>(u"Timeout"), &gEfiGlobalVariableGuid, Attributes, sizeof(Timeout), &Timeout);
  }  // Else the firmware had none: the probe's value stays, as on the board.

  // PlatformLang and Lang: a supported code written to the one is answered in the other.
  CHAR8 Platform[64] = {};
  UINT32 PlatformAttributes = 0;
  // One byte less than the buffer, which starts out as zeros, so the text is terminated even if
  // the stored variable is not.
  UINTN PlatformSize = sizeof(Platform) - 1;
  EFI_STATUS HadPlatform = sRT->GetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid,
                                            &PlatformAttributes, &PlatformSize, Platform);
  CHAR8 French[] = "fr-FR";
  // Written to the one variable, then the other one is read. The language printed is thus the
  // firmware's own translation of the code, or "none" when there is nothing to read.
  Status = sRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid, kNvBsRt, sizeof(French), French);
  CHAR8 Lang[8] = {};
  Size = sizeof(Lang) - 1;
  EFI_STATUS Read = sRT->GetVariable(const_cast<CHAR16 *>(u"Lang"), &gEfiGlobalVariableGuid, nullptr, &Size, Lang);
  Report("SetVariable", "global,PlatformLang,fr-FR", Status).Text(" lang=").Text(EFI_ERROR(Read) ? "none" : Lang).Emit();
  CHAR8 English[] = "eng";
  // The same in the other direction: the three-letter code goes into Lang and PlatformLang is
  // read.
  Status = sRT->SetVariable(const_cast<CHAR16 *>(u"Lang"), &gEfiGlobalVariableGuid, kNvBsRt, sizeof(English), English);
  CHAR8 Back[64] = {};
  Size = sizeof(Back) - 1;
  Read = sRT->GetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid, nullptr, &Size, Back);
  // Which English code the platform language becomes depends on the firmware's own code list.
  Report("SetVariable", "global,Lang,eng", Status).Text(" platform-lang=")
      .Text(EFI_ERROR(Read) ? "none" : Back[0] == 'e' && Back[1] == 'n' ? "english" : "other").Emit();
  // PlatformSize was set by the first read to the length of the stored text, so exactly the old
  // bytes are written back with the old attributes.
  if (!EFI_ERROR(HadPlatform)) {
    (void)sRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid, PlatformAttributes, PlatformSize,
                           Platform);  // Back as it was.
  }
}

//
// Time.
//
VOID ProbeTime() {
  EFI_TIME Time = {};
  EFI_STATUS Status = sRT->GetTime(&Time, nullptr);
  // Checks the ranges only, since the time itself is different on each run.
  bool Plausible = Time.Year >= 2000 && Time.Month >= 1 && Time.Month <= 12 && Time.Day >= 1 && Time.Day <= 31;
  SayShape("GetTime", "now", Status, Plausible ? "valid-date" : "invalid-date");
  Status = sRT->GetTime(nullptr, nullptr);
  Say("GetTime", "null", Status);
  // Works on a copy of the current time, so that the wrong field is the only thing for the
  // firmware to object to.
  EFI_TIME Bad = Time;
  Bad.Month = 13;
  Status = sRT->SetTime(&Bad);
  Say("SetTime", "month-13", Status);
  // A new copy, which drops the month 13 from above. February 30 has a month and a day that are
  // each in range, so only a check of both together finds the mistake.
  Bad = Time;
  Bad.Month = 2;
  Bad.Day = 30;
  Status = sRT->SetTime(&Bad);
  Say("SetTime", "february-30", Status);
}

//
// Consoles and graphics.
//
VOID ProbeConsoles() {
  // The console is changed step by step and its state read back from the Mode record, which the
  // protocol keeps up to date. Cursor positions build on each other, so the steps from clearing
  // the screen onward cannot be reordered.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = sST->ConOut;
  if (ConOut == nullptr) {
    Say("ConOut", "system-table", EFI_NOT_FOUND);
    return;
  }
  UINTN Columns = 0;
  UINTN Rows = 0;
  EFI_STATUS Status = ConOut->QueryMode(ConOut, 0, &Columns, &Rows);
  Report("TextOut.QueryMode", "mode-0", Status).Text(" ").Decimal(Columns).Text("x").Decimal(Rows).Emit();
  // MaxMode is a count and modes are numbered from 0, so this is the first number that is not a
  // mode.
  Status = ConOut->QueryMode(ConOut, static_cast<UINTN>(ConOut->Mode->MaxMode), &Columns, &Rows);
  Say("TextOut.QueryMode", "max-mode", Status);
  // Modes 1 and 2 are the same on every console: 80 x 50 when the screen holds it, and 100 x 31.
  // Further modes follow the screen's resolution, which differs between boards.
  for (UINTN Mode = 1; Mode <= 2; Mode++) {
    // Cleared in each round, so that a mode the firmware does not support is not printed with the
    // dimensions of the one before.
    Columns = 0;
    Rows = 0;
    Status = ConOut->QueryMode(ConOut, Mode, &Columns, &Rows);
    Report("TextOut.QueryMode", Mode == 1 ? "mode-1" : "mode-2", Status).Text(" ").Decimal(Columns).Text("x")
        .Decimal(Rows).Emit();
  }
  Status = ConOut->QueryMode(ConOut, 0, &Columns, &Rows);
  Status = ConOut->SetMode(ConOut, static_cast<UINTN>(ConOut->Mode->MaxMode));
  Say("TextOut.SetMode", "max-mode", Status);

  // Foreground in the low four bits and background above them: yellow is 0x0E and blue is 0x01, so
  // the attribute printed should be 0x1E.
  Status = ConOut->SetAttribute(ConOut, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
  Report("TextOut.SetAttribute", "yellow-on-blue", Status).Text(" attribute=").Hex(static_cast<UINT32>(ConOut->Mode->Attribute)).Emit();
  // Bit 7 is not part of either colour. The attribute printed next to the status shows whether the
  // firmware kept the old value or took this one.
  Status = ConOut->SetAttribute(ConOut, 0x80);
  Report("TextOut.SetAttribute", "bit-7", Status).Text(" attribute=").Hex(static_cast<UINT32>(ConOut->Mode->Attribute)).Emit();
  Status = ConOut->ClearScreen(ConOut);
  Report("TextOut.ClearScreen", "now", Status).Text(" cursor=").Decimal(static_cast<UINT32>(ConOut->Mode->CursorColumn))
      .Text(",").Decimal(static_cast<UINT32>(ConOut->Mode->CursorRow)).Emit();
  CHAR16 Two[] = u"ab";
  // The screen was just cleared, so the cursor goes from 0,0 to 2,0.
  Status = ConOut->OutputString(ConOut, Two);
  Report("TextOut.OutputString", "two-characters", Status).Text(" cursor=")
      .Decimal(static_cast<UINT32>(ConOut->Mode->CursorColumn)).Text(",").Decimal(static_cast<UINT32>(ConOut->Mode->CursorRow)).Emit();
  // Starting at 2,0, the 'x' moves to 3,0, the return to 0,0, the line feed to 0,1, the 'y' to 1,1
  // and the backspace to 0,1.
  CHAR16 Lines[] = u"x\r\ny\b";
  Status = ConOut->OutputString(ConOut, Lines);
  Report("TextOut.OutputString", "cr-lf-backspace", Status).Text(" cursor=")
      .Decimal(static_cast<UINT32>(ConOut->Mode->CursorColumn)).Text(",").Decimal(static_cast<UINT32>(ConOut->Mode->CursorRow)).Emit();
  // Fetches the width of the mode in use. Columns are numbered from 0, so the width itself is the
  // first column that does not exist.
  Status = ConOut->QueryMode(ConOut, static_cast<UINTN>(ConOut->Mode->Mode), &Columns, &Rows);
  Status = ConOut->SetCursorPosition(ConOut, Columns, 0);
  Say("TextOut.SetCursorPosition", "past-last-column", Status);
  Status = ConOut->SetCursorPosition(ConOut, 5, 3);
  Report("TextOut.SetCursorPosition", "5,3", Status).Text(" cursor=")
      .Decimal(static_cast<UINT32>(ConOut->Mode->CursorColumn)).Text(",").Decimal(static_cast<UINT32>(ConOut->Mode->CursorRow)).Emit();
  CHAR16 Boxes[] = {BOXDRAW_HORIZONTAL, BOXDRAW_VERTICAL, 0};
  Status = ConOut->TestString(ConOut, Boxes);
  Say("TextOut.TestString", "box-drawing", Status);
  Status = ConOut->EnableCursor(ConOut, TRUE);
  // Taken from the Mode record, so it shows what the console itself believes about its cursor.
  SayShape("TextOut.EnableCursor", "on", Status, ConOut->Mode->CursorVisible ? "visible" : "hidden");
  (void)ConOut->SetAttribute(ConOut, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));  // Back as it was; shown above.
  (void)ConOut->ClearScreen(ConOut);                                          // Likewise.
}

VOID ProbeGraphics() {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
  EFI_STATUS Status =
      sBS->LocateProtocol(&gEfiGraphicsOutputProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Gop));
  Say("LocateProtocol", "graphics-output", Status);
  if (EFI_ERROR(Status)) {
    return;
  }
  UINTN InfoSize = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
  Status = Gop->QueryMode(Gop, Gop->Mode->Mode, &InfoSize, &Info);
  SayShape("GraphicsOutput.QueryMode", "current", Status,
           !EFI_ERROR(Status) && Info->HorizontalResolution > 0 ? "resolution" : "none");
  // The record was allocated for the caller by QueryMode, so after a success the probe has to free
  // it. On an error there is nothing to free.
  if (!EFI_ERROR(Status)) {
    (void)sBS->FreePool(Info);  // The mode record was reported above.
  }
  Status = Gop->QueryMode(Gop, Gop->Mode->MaxMode, &InfoSize, &Info);
  Say("GraphicsOutput.QueryMode", "max-mode", Status);
  Status = Gop->QueryMode(Gop, 0, nullptr, &Info);
  Say("GraphicsOutput.QueryMode", "null-size", Status);
  Status = Gop->SetMode(Gop, Gop->Mode->MaxMode);
  Say("GraphicsOutput.SetMode", "max-mode", Status);

  UINT32 Width = Gop->Mode->Info->HorizontalResolution;
  UINT32 Height = Gop->Mode->Info->VerticalResolution;
  // The members come in the order blue, green, red. All three values differ, so swapped colours
  // would be noticed when reading back.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Color = {0x12, 0x34, 0x56, 0};
  // Fills 4 by 4 pixels with the top left corner at x 3, y 2. For a fill the colour is the first
  // pixel of the buffer, and the source position is not used.
  Status = Gop->Blt(Gop, &Color, EfiBltVideoFill, 0, 0, 3, 2, 4, 4, 0);
  Say("GraphicsOutput.Blt", "video-fill", Status);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Back[4] = {};
  // Reads 2 by 2 pixels from x 2, y 2, one column to the left of the filled area. The last
  // argument is the length of a buffer row in bytes.
  Status = Gop->Blt(Gop, Back, EfiBltVideoToBltBuffer, 2, 2, 0, 0, 2, 2, 2 * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  // Columns 2 and 3 were read, and the fill starts at 3. So elements 0 and 2 lie outside it and
  // are not checked, while 1 and 3 must show the colour. Their position also shows whether the
  // copy hit the right place.
  bool Same = Back[1].Blue == 0x12 && Back[1].Green == 0x34 && Back[1].Red == 0x56 && Back[3].Red == 0x56;
  SayShape("GraphicsOutput.Blt", "video-to-buffer", Status, Same ? "filled-pixels" : "other-pixels");
  // The last column is Width - 1, so even a single pixel at Width lies off the screen.
  Status = Gop->Blt(Gop, &Color, EfiBltVideoFill, 0, 0, Width, 0, 1, 1, 0);
  Say("GraphicsOutput.Blt", "fill-past-right-edge", Status);
  // Starts on the last row and asks for two, so the first row of the rectangle is visible and the
  // second is not.
  Status = Gop->Blt(Gop, &Color, EfiBltVideoFill, 0, 0, 0, Height - 1, 1, 2, 0);
  Say("GraphicsOutput.Blt", "fill-past-bottom-edge", Status);
  Status = Gop->Blt(Gop, &Color, EfiGraphicsOutputBltOperationMax, 0, 0, 0, 0, 1, 1, 0);
  Say("GraphicsOutput.Blt", "bad-operation", Status);
  Status = Gop->Blt(Gop, &Color, EfiBltVideoFill, 0, 0, 0, 0, 0, 0, 0);
  Say("GraphicsOutput.Blt", "empty-rectangle", Status);
}


//
// HII: the firmware's own package lists, one of their strings, and a configuration request to the
// driver of one of its formsets.
//
EFI_HII_DATABASE_PROTOCOL *sHiiDatabase;
EFI_HII_STRING_PROTOCOL *sHiiString;
// ProbeHii finds these three protocols, and the two probes after it use them again. Those test for
// null first, because ProbeHii may have stopped before it reached them.
EFI_HII_CONFIG_ROUTING_PROTOCOL *sHiiConfigRouting;

// What the probe takes from an exported package list. The export is outside data: every length
// is checked against the buffer before it is used.
struct FORMSET_FACTS {
  EFI_STRING_ID Title;            // Of the first FORM_SET, 0 when there is none.
  CHAR8 Language[32];             // The first language of the first string package.
  // Points into the exported list and is not a copy, so it must not be used once that buffer has
  // been freed.
  const EFI_IFR_VARSTORE *Store;  // The first buffer store, null when there is none.
};

// Walks the opcodes one after the other and notes the first formset title and the first buffer
// store. It may be called for several form packages of one list: facts that are already set are
// kept.
VOID ReadIfr(const UINT8 *Ifr, UINTN Size, FORMSET_FACTS *Facts) {
  UINTN Offset = 0;
  while (Offset + sizeof(EFI_IFR_OP_HEADER) <= Size) {
    const auto *Op = reinterpret_cast<const EFI_IFR_OP_HEADER *>(Ifr + Offset);
    // An opcode shorter than its own header would keep the loop on the same spot for good, and one
    // that claims more than is left would lead out of the buffer. Both end the walk with the facts
    // found so far.
    if (Op->Length < sizeof(EFI_IFR_OP_HEADER) || Op->Length > Size - Offset) {
      return;
    }
    // 22 bytes are the opcode header of 2, the GUID of 16 and two string ids of 2 each, so the
    // title is certain to lie inside the opcode.
    if (Op->OpCode == EFI_IFR_FORM_SET_OP && Facts->Title == 0 && Op->Length >= 22) {
      Facts->Title = reinterpret_cast<const EFI_IFR_FORM_SET *>(Op)->FormSetTitle;
    }
    // Header, GUID, store id and size also take 22 bytes. More than that is asked for, so that at
    // least one byte of the name is there.
    if (Op->OpCode == EFI_IFR_VARSTORE_OP && Facts->Store == nullptr && Op->Length > 22) {
      Facts->Store = reinterpret_cast<const EFI_IFR_VARSTORE *>(Op);
    }
    Offset += Op->Length;
  }
}

VOID ReadPackageList(const UINT8 *List, UINTN Size, FORMSET_FACTS *Facts) {
  // Done first, so that each early return below leaves facts that read as "nothing found".
  ZeroMem(Facts, sizeof(*Facts));
  if (Size < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    return;
  }
  UINT32 ListLength = reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List)->PackageLength;
  // The list states its own length, but the buffer may be shorter. The smaller of the two is the
  // limit for everything that follows.
  UINTN End = MIN(static_cast<UINTN>(ListLength), Size);
  UINTN Offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (Offset + sizeof(EFI_HII_PACKAGE_HEADER) <= End) {
    const auto *Package = reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(List + Offset);
    UINTN Length = Package->Length;
    // The same two checks as for opcodes: a length below the header would never advance, and one
    // beyond the end would read outside. The end package finishes the walk in the normal way.
    if (Length < sizeof(EFI_HII_PACKAGE_HEADER) || Length > End - Offset || Package->Type == EFI_HII_PACKAGE_END) {
      return;
    }
    if (Package->Type == EFI_HII_PACKAGE_FORMS) {
      // Hands over only the opcodes, so the package header is skipped and its size taken off the
      // length.
      ReadIfr(List + Offset + sizeof(EFI_HII_PACKAGE_HEADER), Length - sizeof(EFI_HII_PACKAGE_HEADER), Facts);
    }
    if (Package->Type == EFI_HII_PACKAGE_STRINGS && Facts->Language[0] == '\0' &&
        Length > offsetof(EFI_HII_STRING_PACKAGE_HDR, Language)) {
      const CHAR8 *Language = reinterpret_cast<const CHAR8 *>(List + Offset) + offsetof(EFI_HII_STRING_PACKAGE_HDR, Language);
      UINTN Room = Length - offsetof(EFI_HII_STRING_PACKAGE_HDR, Language);
      UINTN Index = 0;
      // Copies up to the first ';' or zero. Room keeps the reading inside the package, and the
      // other limit leaves one byte for the terminator.
      while (Index < Room && Index < sizeof(Facts->Language) - 1 && Language[Index] != '\0' && Language[Index] != ';') {
        Facts->Language[Index] = Language[Index];
        Index++;
      }
      Facts->Language[Index] = '\0';
    }
    Offset += Length;
  }
}

// Appends "GUID=...&NAME=...&PATH=..." for a buffer store of a driver to Request (room in characters).
VOID BuildConfigHeader(CHAR16 *Request, UINTN Room, const EFI_IFR_VARSTORE *Store, const UINT8 *Path, UINTN PathSize) {
  // FormatString returns the characters it stored without the terminator, so Used is the place
  // where the next piece goes. It stores at most one less than the room given, which keeps Room -
  // Used at 1 or more: a long header is cut off and does not run over.
  UINTN Used = FormatString(Request, Room, u"GUID=");
  const UINT8 *Guid = reinterpret_cast<const UINT8 *>(&Store->Guid);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    // The GUID is written byte by byte as it lies in memory, not as a grouped GUID text. A first
    // field of 0x5F0E8C21 therefore begins with "218c0e5f".
    Used += FormatString(Request + Used, Room - Used, u"%02x", Guid[Index]);
  }
  Used += FormatString(Request + Used, Room - Used, u"&NAME=");
  // The name has no length of its own. What is left of the opcode behind the fixed part is the
  // limit, in case the name has no terminator.
  UINTN NameRoom = Store->Header.Length - offsetof(EFI_IFR_VARSTORE, Name);
  for (UINTN Index = 0; Index < NameRoom && Store->Name[Index] != '\0'; Index++) {
    // Each character of the name becomes four hex digits, so 'P' is written as "0050".
    Used += FormatString(Request + Used, Room - Used, u"%04x", static_cast<UINT32>(Store->Name[Index]));
  }
  Used += FormatString(Request + Used, Room - Used, u"&PATH=");
  for (UINTN Index = 0; Index < PathSize; Index++) {
    Used += FormatString(Request + Used, Room - Used, u"%02x", Path[Index]);
  }
}

// Adds up the node lengths, with the end node included. It returns 0 for a path it cannot measure,
// which is one with a node shorter than its header or without an end in the first 64 nodes.
// Callers take 0 as "no usable path".
UINTN PathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Size = 0;
  for (UINTN Nodes = 0; Nodes < 64; Nodes++) {
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Path) + Size);
    // The length is stored as two bytes, low byte first, and need not be aligned.
    UINTN Length = Node->Length[0] | (Node->Length[1] << 8);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return 0;
    }
    Size += Length;
    if (Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Size;
    }
  }
  return 0;
}

// Exports one package list into a new pool buffer; null when it cannot.
UINT8 *ExportList(EFI_HII_HANDLE Handle, UINTN *Size) {
  *Size = 0;
  // The first call has no buffer and is expected to fail with the size needed. Any other answer,
  // even a success, means there is nothing to fetch.
  if (sHiiDatabase->ExportPackageLists(sHiiDatabase, Handle, Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  VOID *Buffer = nullptr;
  if (EFI_ERROR(sBS->AllocatePool(EfiBootServicesData, *Size, &Buffer))) {
    return nullptr;
  }
  if (EFI_ERROR(sHiiDatabase->ExportPackageLists(sHiiDatabase, Handle, Size,
                                                 static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Buffer)))) {
    (void)sBS->FreePool(Buffer);  // The export failed: nothing else holds the buffer.
    return nullptr;
  }
  // From here the buffer belongs to the caller, who has to free it.
  return static_cast<UINT8 *>(Buffer);
}

// First asks the database some general questions, then looks through the firmware's formsets for
// one that can answer each of the two detailed tests. The protocols it finds are left in the
// static pointers for the later HII probes.
VOID ProbeHii() {
  EFI_STATUS Status = sBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **>(&sHiiDatabase));
  Say("LocateProtocol", "hii-database", Status);
  if (EFI_ERROR(Status)) {
    return;
  }
  Status = sBS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, reinterpret_cast<VOID **>(&sHiiString));
  Say("LocateProtocol", "hii-string", Status);
  Status = sBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, reinterpret_cast<VOID **>(&sHiiConfigRouting));
  Say("LocateProtocol", "hii-config-routing", Status);
  // Status is the one of the routing protocol here; a missing string protocol is recognised by its
  // pointer.
  if (EFI_ERROR(Status) || sHiiString == nullptr) {
    return;
  }

  UINTN Size = 0;
  Status = sHiiDatabase->ListPackageLists(sHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr);
  SayShape("HiiDatabase.ListPackageLists", "all,size-0", Status, Size > 0 ? "size-reported" : "no-size");
  Status = sHiiDatabase->ListPackageLists(sHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, nullptr, nullptr);
  Say("HiiDatabase.ListPackageLists", "null-size", Status);
  Size = 0;
  Status = sHiiDatabase->ListPackageLists(sHiiDatabase, EFI_HII_PACKAGE_FORMS, nullptr, &Size, nullptr);
  EFI_HII_HANDLE *Handles = nullptr;
  // The handles are fetched only if the size was reported and the buffer could be allocated. If
  // the allocation fails, Status remains "too small", and the count below becomes 0.
  if (Status == EFI_BUFFER_TOO_SMALL && !EFI_ERROR(sBS->AllocatePool(EfiBootServicesData, Size, reinterpret_cast<VOID **>(&Handles)))) {
    Status = sHiiDatabase->ListPackageLists(sHiiDatabase, EFI_HII_PACKAGE_FORMS, nullptr, &Size, Handles);
  }
  UINTN Count = EFI_ERROR(Status) ? 0 : Size / sizeof(EFI_HII_HANDLE);
  SayShape("HiiDatabase.ListPackageLists", "forms", Status, Count > 0 ? "some-formsets" : "no-formsets");
  Status = sHiiDatabase->ExportPackageLists(sHiiDatabase, nullptr, nullptr, nullptr);
  Say("HiiDatabase.ExportPackageLists", "null-size", Status);

  // The first formset whose title string can be read and whose driver answers a request for its
  // first buffer store. Which formsets a firmware has is its own affair; the probe reports only
  // that one was found and what the calls on it answered.
  bool StringDone = false;
  // The two tests are finished separately, since the formset with a readable title need not be the
  // one whose driver answers. The loop ends when both are done, so each is reported for one
  // formset.
  bool ConfigDone = false;
  for (UINTN Index = 0; Index < Count && !(StringDone && ConfigDone); Index++) {
    UINTN ListSize = 0;
    UINT8 *List = ExportList(Handles[Index], &ListSize);
    if (List == nullptr) {
      continue;
    }
    FORMSET_FACTS Facts;
    ReadPackageList(List, ListSize, &Facts);
    if (!StringDone && Facts.Title != 0 && Facts.Language[0] != '\0') {
      UINTN TextSize = 0;
      Status = sHiiString->GetString(sHiiString, Facts.Language, Handles[Index], Facts.Title, nullptr, &TextSize, nullptr);
      // A size of 2 bytes would be the terminator alone, so only more than that counts as a title.
      SayShape("HiiString.GetString", "formset-title,size-0", Status, TextSize > 2 ? "size-reported" : "no-size");
      CHAR16 Text[256];
      TextSize = sizeof(Text);
      Status = sHiiString->GetString(sHiiString, Facts.Language, Handles[Index], Facts.Title, Text, &TextSize, nullptr);
      SayShape("HiiString.GetString", "formset-title", Status, !EFI_ERROR(Status) && Text[0] != 0 ? "text" : "empty");
      Status = sHiiString->GetString(sHiiString, Facts.Language, Handles[Index], 0xFFF0, Text, &TextSize, nullptr);
      Say("HiiString.GetString", "missing-id", Status);
      Status = sHiiString->GetString(sHiiString, "xx-XX", Handles[Index], Facts.Title, Text, &TextSize, nullptr);
      Say("HiiString.GetString", "missing-language", Status);
      StringDone = true;
    }
    EFI_HANDLE Driver = nullptr;
    EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
    // The order of these conditions matters: the list gives the driver's handle, and only with
    // that handle can the device path be looked up. A list without a driver drops out here.
    if (!ConfigDone && Facts.Store != nullptr &&
        !EFI_ERROR(sHiiDatabase->GetPackageListHandle(sHiiDatabase, Handles[Index], &Driver)) &&
        !EFI_ERROR(sBS->HandleProtocol(Driver, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)))) {
      UINTN Bytes = PathSize(Path);
      CHAR16 Request[512];
      BuildConfigHeader(Request, ARRAY_SIZE(Request), Facts.Store, reinterpret_cast<const UINT8 *>(Path), Bytes);
      EFI_STRING Progress = nullptr;
      EFI_STRING Results = nullptr;
      Status = sHiiConfigRouting->ExtractConfig(sHiiConfigRouting, Request, &Progress, &Results);
      // A failure is not reported but leads to the next formset. That way the line does not depend
      // on which formset happens to come first.
      if (!EFI_ERROR(Status)) {
        SayShape("HiiConfigRouting.ExtractConfig", "firmware-formset", Status, Results != nullptr ? "results" : "no-results");
        (void)sBS->FreePool(Results);  // The answer was reported above.
        // The same request once more, this time without a place for the progress pointer. The
        // earlier results have been freed, so the variable can be used again.
        Status = sHiiConfigRouting->ExtractConfig(sHiiConfigRouting, Request, nullptr, &Results);
        Say("HiiConfigRouting.ExtractConfig", "null-progress", Status);
        ConfigDone = true;
      }
    }
    (void)sBS->FreePool(List);  // The facts taken from it are no longer used.
  }
  // Prints a line even when no formset was suitable, so the missing test is visible in the report.
  if (!StringDone) {
    Say("HiiString.GetString", "formset-title", EFI_NOT_FOUND);
  }
  if (!ConfigDone) {
    Say("HiiConfigRouting.ExtractConfig", "firmware-formset", EFI_NOT_FOUND);
  }
  if (Handles != nullptr) {
    (void)sBS->FreePool(Handles);  // The handles were reported above.
  }
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  // A complete header for a store that should not exist, whereas the next request lacks the GUID
  // with which a header must start.
  CHAR16 Unknown[] = u"GUID=00000000000000000000000000000000&NAME=0041&PATH=7fff0400";
  Status = sHiiConfigRouting->ExtractConfig(sHiiConfigRouting, Unknown, &Progress, &Results);
  Say("HiiConfigRouting.ExtractConfig", "unknown-store", Status);
  CHAR16 Malformed[] = u"NAME=0041";
  Status = sHiiConfigRouting->ExtractConfig(sHiiConfigRouting, Malformed, &Progress, &Results);
  Say("HiiConfigRouting.ExtractConfig", "malformed", Status);
}

//
// HII on a package list of the probe's own: strings in two languages, notifications, and the
// configuration-string conversions, whose exact text both firmwares must agree on.
//
UINTN sPackageNotifies[4];  // NEW, REMOVE, EXPORT (unused), ADD, by bit position.

// The notification type is one bit, and its position is the index of the counter. Only the type of
// event is counted, not the package it came with.
EFI_STATUS EFIAPI CountPackageNotify(UINT8 PackageType, const EFI_GUID *PackageGuid, const EFI_HII_PACKAGE_HEADER *Package,
                                     EFI_HII_HANDLE Handle, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  for (UINTN Bit = 0; Bit < 4; Bit++) {
    if ((NotifyType & (1U << Bit)) != 0) {
      sPackageNotifies[Bit]++;
    }
  }
  return EFI_SUCCESS;
}

// Appends one string package of Language with the given strings (ids 1, 2, ...) at Out + *Used.
VOID AppendStringPackage(UINT8 *Out, UINTN *Used, const CHAR8 *Language, const CHAR16 *const *Strings, UINTN Count) {
  UINT8 *Start = Out + *Used;
  UINTN LanguageLength = 0;
  while (Language[LanguageLength] != '\0') {
    LanguageLength++;
  }
  // The language code stands at the end of the header and has no fixed length, so the header size
  // depends on it. For "en-US" that is five characters and a terminator behind the fixed part.
  UINTN HeaderSize = offsetof(EFI_HII_STRING_PACKAGE_HDR, Language) + LanguageLength + 1;
  UINTN Size = HeaderSize;
  ZeroMem(Start, HeaderSize);
  // Copies the code without its terminator. The zero is already there, since the header was
  // cleared just before.
  CopyMem(Start + offsetof(EFI_HII_STRING_PACKAGE_HDR, Language), Language, LanguageLength);
  for (UINTN Index = 0; Index < Count; Index++) {
    Start[Size++] = EFI_HII_SIBT_STRING_UCS2;
    for (const CHAR16 *Walk = Strings[Index];; Walk++) {
      // Copied as bytes, because the text follows a block type of a single byte and may start at
      // an odd address. The terminator is copied too, before the loop ends.
      CopyMem(Start + Size, Walk, sizeof(CHAR16));
      Size += sizeof(CHAR16);
      if (*Walk == 0) {
        break;
      }
    }
  }
  Start[Size++] = EFI_HII_SIBT_END;
  // The header is filled in last, as the full size is known only when all strings are written.
  auto *Header = reinterpret_cast<EFI_HII_STRING_PACKAGE_HDR *>(Start);
  Header->Header.Type = EFI_HII_PACKAGE_STRINGS;
  Header->Header.Length = static_cast<UINT32>(Size);
  Header->HdrSize = static_cast<UINT32>(HeaderSize);
  // The string blocks begin right behind the header, so their offset and the header size are the
  // same number.
  Header->StringInfoOffset = static_cast<UINT32>(HeaderSize);
  // The name of the language is string 1, which is why each list of strings passed in starts with
  // that name.
  Header->LanguageName = 1;
  *Used += Size;
}

// Builds a list of two string packages in memory, registers it and works on it through the handle.
// Later steps see the strings that earlier ones added or changed, and at the end the list and the
// notifications are removed.
VOID ProbeOwnPackages() {
  if (sHiiDatabase == nullptr || sHiiString == nullptr || sHiiConfigRouting == nullptr) {
    return;
  }
  static const CHAR16 *const English[] = {u"English", u"Probe title", u"Probe help"};
  static const CHAR16 *const French[] = {u"Fran\u00E7ais", u"Titre de la sonde", u"Aide de la sonde"};
  UINT8 List[512];
  // Packages start behind the list header. That header is written at the end, when the total
  // length is known.
  UINTN Used = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  AppendStringPackage(List, &Used, "en-US", English, ARRAY_SIZE(English));
  AppendStringPackage(List, &Used, "fr-FR", French, ARRAY_SIZE(French));
  EFI_HII_PACKAGE_HEADER End = {};
  End.Type = EFI_HII_PACKAGE_END;
  End.Length = sizeof(End);
  CopyMem(List + Used, &End, sizeof(End));
  Used += sizeof(End);
  auto *ListHeader = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List);
  CopyGuid(&ListHeader->PackageListGuid, &sProbeGuidC);
  ListHeader->PackageLength = static_cast<UINT32>(Used);

  ZeroMem(sPackageNotifies, sizeof(sPackageNotifies));
  EFI_HANDLE NotifyNew = nullptr;
  EFI_HANDLE NotifyRemove = nullptr;
  // The two kinds of event get a registration each, so that one can be removed and tested on its
  // own later.
  EFI_STATUS Status = sHiiDatabase->RegisterPackageNotify(sHiiDatabase, EFI_HII_PACKAGE_STRINGS, nullptr, CountPackageNotify,
                                                          EFI_HII_DATABASE_NOTIFY_NEW_PACK, &NotifyNew);
  Say("HiiDatabase.RegisterPackageNotify", "strings,new", Status);
  Status = sHiiDatabase->RegisterPackageNotify(sHiiDatabase, EFI_HII_PACKAGE_STRINGS, nullptr, CountPackageNotify,
                                               EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, &NotifyRemove);
  Say("HiiDatabase.RegisterPackageNotify", "strings,remove", Status);

  EFI_HII_HANDLE Handle = nullptr;
  Status = sHiiDatabase->NewPackageList(sHiiDatabase, ListHeader, nullptr, &Handle);
  // The list has two string packages. One call for each would give a count of 2.
  Report("HiiDatabase.NewPackageList", "probe-strings", Status).Text(" new-notifies=").Decimal(sPackageNotifies[0]).Emit();
  if (EFI_ERROR(Status)) {
    return;
  }
  CHAR8 Languages[64] = {};
  UINTN LanguagesSize = sizeof(Languages);
  Status = sHiiString->GetLanguages(sHiiString, Handle, Languages, &LanguagesSize);
  Report("HiiString.GetLanguages", "probe-strings", Status).Text(" ").Text(Languages).Emit();
  // A single byte cannot hold the list of codes. Two codes of five characters, a separator and the
  // terminator need 12, and that is what the size should come back as.
  UINTN Tiny = 1;
  Status = sHiiString->GetLanguages(sHiiString, Handle, Languages, &Tiny);
  SayCount("HiiString.GetLanguages", "small-buffer", Status, "size", Tiny);

  CHAR16 Text[64];
  UINTN TextSize = sizeof(Text);
  // String ids start at 1, so id 2 is the element with index 1. The comparison below includes the
  // terminator, so a longer text would not pass.
  Status = sHiiString->GetString(sHiiString, "fr-FR", Handle, 2, Text, &TextSize, nullptr);
  SayShape("HiiString.GetString", "fr-FR,2", Status,
           !EFI_ERROR(Status) && CompareMem(Text, French[1], sizeof(u"Titre de la sonde")) == 0 ? "same-text" : "other-text");
  TextSize = sizeof(Text);
  // The package was built with three strings, which makes 4 the first id that is not in use.
  Status = sHiiString->GetString(sHiiString, "en-US", Handle, 4, Text, &TextSize, nullptr);
  Say("HiiString.GetString", "en-US,past-last-id", Status);
  // Two bytes have room for a terminator only. The title has 11 characters, so 24 bytes are needed
  // with the terminator.
  TextSize = 2;
  Status = sHiiString->GetString(sHiiString, "en-US", Handle, 2, Text, &TextSize, nullptr);
  SayCount("HiiString.GetString", "en-US,small-buffer", Status, "size", TextSize);

  EFI_STRING_ID NewId = 0;
  EFI_STATUS Read = EFI_SUCCESS;
  CHAR16 Changed0[] = u"Zero";
  CHAR16 NewText[] = u"Added by the probe";
  // Ids 1 to 3 are taken, so 4 is the next free one. The text is added in English only, and the
  // reading that follows asks for the new id in French.
  Status = sHiiString->NewString(sHiiString, Handle, &NewId, "en-US", nullptr, NewText, nullptr);
  Report("HiiString.NewString", "en-US", Status).Text(" id=").Decimal(NewId).Emit();
  TextSize = sizeof(Text);
  Read = sHiiString->GetString(sHiiString, "fr-FR", Handle, NewId, Text, &TextSize, nullptr);
  ReportText("HiiString.GetString", "fr-FR,new-en-US-id", Read, Text, TextSize).Emit();
  TextSize = sizeof(Text);
  Read = sHiiString->GetString(sHiiString, "en-US", Handle, 0, Text, &TextSize, nullptr);
  Say("HiiString.GetString", "en-US,id-0", Read);

  // A new language with its name: the name is string 1 of the new language's block, and the new
  // string takes the list's next free id.
  EFI_STRING_ID GermanId = 0;
  CHAR16 German[] = u"Von der Sonde";
  CHAR16 GermanName[] = u"Deutsch";
  Status = sHiiString->NewString(sHiiString, Handle, &GermanId, "de-DE", GermanName, German, nullptr);
  Report("HiiString.NewString", "new-language,named", Status).Text(" id=").Decimal(GermanId).Emit();
  // The table is set up after the German string was added, because two of its rows use the id that
  // came back. The rows tell apart an id missing in one language, an id missing everywhere and a
  // language missing altogether.
  const struct {
    const CHAR8 *Kind;
    const CHAR8 *Language;
    EFI_STRING_ID Id;
  } Lookups[] = {
      {"de-DE,1", "de-DE", 1},
      {"de-DE,new-id", "de-DE", GermanId},
      {"de-DE,id-of-en-US-only", "de-DE", 2},
      {"en-US,new-de-DE-id", "en-US", GermanId},
      {"de-DE,id-nowhere", "de-DE", 0x7777},
      {"missing-language,id-nowhere", "xx-XX", 0x7777},
  };
  for (const auto &Lookup : Lookups) {
    // The call changes the size to what it stored or needed, so it is set to the full buffer
    // before each lookup.
    TextSize = sizeof(Text);
    Read = sHiiString->GetString(sHiiString, Lookup.Language, Handle, Lookup.Id, Text, &TextSize, nullptr);
    ReportText("HiiString.GetString", Lookup.Kind, Read, Text, TextSize).Emit();
  }
  LanguagesSize = sizeof(Languages);
  Status = sHiiString->GetLanguages(sHiiString, Handle, Languages, &LanguagesSize);
  Report("HiiString.GetLanguages", "after-new-language", Status).Text(" ").Text(Languages).Emit();
  Status = sHiiString->SetString(sHiiString, Handle, 0, "en-US", Changed0, nullptr);
  Say("HiiString.SetString", "en-US,id-0", Status);
  CHAR16 Changed[] = u"Changed";
  Status = sHiiString->SetString(sHiiString, Handle, 2, "en-US", Changed, nullptr);
  TextSize = sizeof(Text);
  Read = sHiiString->GetString(sHiiString, "en-US", Handle, 2, Text, &TextSize, nullptr);
  // The status printed is that of the change, while the shape comes from reading the string
  // afterwards. A change that is reported as done but has no effect would show.
  SayShape("HiiString.SetString", "en-US,2", Status,
           !EFI_ERROR(Read) && CompareMem(Text, Changed, sizeof(Changed)) == 0 ? "read-back" : "not-read-back");
  Status = sHiiString->SetString(sHiiString, Handle, 0x7000, "en-US", Changed, nullptr);
  Say("HiiString.SetString", "en-US,missing-id", Status);
  Status = sHiiString->SetString(sHiiString, Handle, 2, "it-IT", Changed, nullptr);
  Say("HiiString.SetString", "missing-language", Status);

  // Configuration strings: a request of two elements answered from a block, and back.
  CHAR16 Request[] = u"GUID=00112233445566778899aabbccddeeff&NAME=0050&PATH=7fff0400&OFFSET=0&WIDTH=4&OFFSET=6&WIDTH=2";
  // The request covers offsets 0 to 3 and 6 to 7. A value is written as one hex number, so the
  // byte with the lowest address comes last: the first element should read 04030201.
  UINT8 Block[8] = {0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB, 0xCD, 0xEF};
  EFI_STRING Config = nullptr;
  EFI_STRING Progress = nullptr;
  Status = sHiiConfigRouting->BlockToConfig(sHiiConfigRouting, Request, Block, sizeof(Block), &Config, &Progress);
  if (!EFI_ERROR(Status) && Config != nullptr) {
    CHAR8 Ascii[160];
    UINTN Index = 0;
    for (; Index < sizeof(Ascii) - 1 && Config[Index] != 0; Index++) {
      Ascii[Index] = Config[Index] < 0x80 ? static_cast<CHAR8>(Config[Index]) : '?';
    }
    Ascii[Index] = '\0';
    Report("HiiConfigRouting.BlockToConfig", "two-elements", Status).Text(" ").Text(Ascii).Emit();
    // Filled with zeros, then written from the text just produced. The bytes at 4 and 5 were not
    // part of the request, so they are left out of the comparison.
    UINT8 Back[8] = {};
    UINTN BackSize = sizeof(Back);
    Status = sHiiConfigRouting->ConfigToBlock(sHiiConfigRouting, Config, Back, &BackSize, &Progress);
    SayShape("HiiConfigRouting.ConfigToBlock", "round-trip", Status,
             CompareMem(Back, Block, 4) == 0 && CompareMem(Back + 6, Block + 6, 2) == 0 ? "same-bytes" : "other-bytes");
    (void)sBS->FreePool(Config);  // The answer was reported above.
  } else {
    Say("HiiConfigRouting.BlockToConfig", "two-elements", Status);
  }
  // Offset 6 with width 4 ends at 10, but the block has only 8 bytes.
  CHAR16 OutOfBlock[] = u"GUID=00112233445566778899aabbccddeeff&NAME=0050&PATH=7fff0400&OFFSET=6&WIDTH=4";
  Status = sHiiConfigRouting->BlockToConfig(sHiiConfigRouting, OutOfBlock, Block, sizeof(Block), &Config, &Progress);
  Say("HiiConfigRouting.BlockToConfig", "past-the-block", Status);
  // The element names a place but no value, so there is nothing to write into the block.
  CHAR16 NoValue[] = u"GUID=00112233445566778899aabbccddeeff&NAME=0050&PATH=7fff0400&OFFSET=0&WIDTH=2";
  UINT8 Small[2] = {};
  UINTN SmallSize = sizeof(Small);
  Status = sHiiConfigRouting->ConfigToBlock(sHiiConfigRouting, NoValue, Small, &SmallSize, &Progress);
  Say("HiiConfigRouting.ConfigToBlock", "no-value", Status);

  // Where a malformed string went wrong: Progress as an offset into it.
  CHAR16 TwoResponses[] =
      u"GUID=00112233445566778899aabbccddeeff&NAME=0050&PATH=7fff0400&OFFSET=0&WIDTH=2&VALUE=0201"
      u"&GUID=00112233445566778899aabbccddeeff&NAME=0050&PATH=7fff0400&OFFSET=2&WIDTH=2&VALUE=0403";
  UINT8 Four[4] = {};
  UINTN FourSize = sizeof(Four);
  Progress = nullptr;
  // The string holds two complete answers in a row. The offset reported shows whether the
  // conversion stops in front of the second header or goes on into it.
  Status = sHiiConfigRouting->ConfigToBlock(sHiiConfigRouting, TwoResponses, Four, &FourSize, &Progress);
  ReportProgress("HiiConfigRouting.ConfigToBlock", "two-responses", Status, TwoResponses, Progress).Emit();
  const CHAR16 *const BadResponses[][2] = {
      {u"missing-width", u"GUID=00112233445566778899aabbccddeeff&NAME=0050&PATH=7fff0400&OFFSET=0&WIDTH=2&VALUE=0201&OFFSET=2&VALUE=04"},
      {u"missing-value", u"GUID=00112233445566778899aabbccddeeff&NAME=0050&PATH=7fff0400&OFFSET=0&WIDTH=2&VALUE=0201&OFFSET=2&WIDTH=1"},
  };
  for (const auto &Bad : BadResponses) {
    // The kind is stored as 16-bit text, because it shares an array with the string to test, and
    // the report needs 8-bit text. Clearing the array supplies the terminator.
    CHAR8 Kind[40] = {};
    for (UINTN Index = 0; Index < sizeof(Kind) - 1 && Bad[0][Index] != 0; Index++) {
      Kind[Index] = static_cast<CHAR8>(Bad[0][Index]);
    }
    FourSize = sizeof(Four);
    Progress = nullptr;
    Status = sHiiConfigRouting->ConfigToBlock(sHiiConfigRouting, const_cast<CHAR16 *>(Bad[1]), Four, &FourSize, &Progress);
    ReportProgress("HiiConfigRouting.ConfigToBlock", Kind, Status, Bad[1], Progress).Emit();
  }
  // Here the element without a width is the last one in the string; in WidthFirst below it is
  // followed by a complete one. The two offsets show whether the position of the mistake changes
  // what is reported.
  CHAR16 WidthLast[] = u"GUID=00112233445566778899aabbccddeeff&NAME=0050&PATH=7fff0400&OFFSET=0&WIDTH=2&OFFSET=6";
  Progress = nullptr;
  // Cleared so that the free below can only see a pointer from this call.
  Config = nullptr;
  Status = sHiiConfigRouting->BlockToConfig(sHiiConfigRouting, WidthLast, Block, sizeof(Block), &Config, &Progress);
  ReportProgress("HiiConfigRouting.BlockToConfig", "missing-width,last", Status, WidthLast, Progress).Emit();
  if (!EFI_ERROR(Status)) {
    (void)sBS->FreePool(Config);  // Only the status was asked.
  }
  CHAR16 WidthFirst[] = u"GUID=00112233445566778899aabbccddeeff&NAME=0050&PATH=7fff0400&OFFSET=6&OFFSET=0&WIDTH=2";
  Progress = nullptr;
  Config = nullptr;
  Status = sHiiConfigRouting->BlockToConfig(sHiiConfigRouting, WidthFirst, Block, sizeof(Block), &Config, &Progress);
  ReportProgress("HiiConfigRouting.BlockToConfig", "missing-width,first", Status, WidthFirst, Progress).Emit();
  if (!EFI_ERROR(Status)) {
    (void)sBS->FreePool(Config);  // Only the status was asked.
  }
  EFI_HANDLE NotAList = nullptr;
  // The console's handle is a real handle but of a different kind. The cast is needed to pass it
  // at all.
  Status = sHiiDatabase->GetPackageListHandle(sHiiDatabase, reinterpret_cast<EFI_HII_HANDLE>(sST->ConsoleOutHandle), &NotAList);
  Say("HiiDatabase.GetPackageListHandle", "not-a-package-list", Status);
  Status = sHiiDatabase->GetPackageListHandle(sHiiDatabase, Handle, &NotAList);
  // The list was added without a driver handle, so null is the right answer here even with a
  // success.
  SayShape("HiiDatabase.GetPackageListHandle", "probe-strings", Status, NotAList == nullptr ? "no-driver" : "driver");

  Status = sHiiDatabase->RemovePackageList(sHiiDatabase, Handle);
  Report("HiiDatabase.RemovePackageList", "probe-strings", Status).Text(" remove-notifies=").Decimal(sPackageNotifies[1]).Emit();
  // The handle is used again on purpose after the list is gone, here and in the query that
  // follows.
  Status = sHiiDatabase->RemovePackageList(sHiiDatabase, Handle);
  Say("HiiDatabase.RemovePackageList", "removed", Status);
  Status = sHiiDatabase->GetPackageListHandle(sHiiDatabase, Handle, &NotAList);
  Say("HiiDatabase.GetPackageListHandle", "removed", Status);
  Status = sHiiDatabase->UnregisterPackageNotify(sHiiDatabase, NotifyNew);
  Say("HiiDatabase.UnregisterPackageNotify", "new", Status);
  (void)sHiiDatabase->UnregisterPackageNotify(sHiiDatabase, NotifyRemove);  // The line above shows the call.
  // The registration was already removed three lines up, so this asks how the firmware treats one
  // it no longer knows.
  Status = sHiiDatabase->UnregisterPackageNotify(sHiiDatabase, NotifyNew);
  Say("HiiDatabase.UnregisterPackageNotify", "again", Status);
}

//
// Configuration routing to a formset of the probe's own: a buffer store and an EFI variable store,
// questions with defaults of both default stores, and a driver of its own that answers from a
// block. The probe reports what the driver was asked and what routing answered, with the two
// store headers written as "H" (buffer) and "E" (EFI variable).
//
EFI_GUID sFormsetGuid = {0x5F0E8C21, 0x3B1D, 0x4C57, {0x9A, 0x61, 0x2E, 0x44, 0x7D, 0x10, 0xB3, 0x04}};
// The driver's settings, 16 bytes as the buffer store in BuildProbeFormset declares. The questions
// there sit at offsets 0, 2, 4, 6, 8, 10 and 12. ProbeRouteConfig writes into this array, so later
// requests see changed values.
UINT8 sProbeStore[16] = {0x01, 0x00, 0x34, 0x12, 0x00, 0x55, 0x07, 0x66, 0x05, 0x00, 0x01, 0x00, 0xCD, 0xAB, 0x00, 0x00};
CHAR16 sDriverSaw[512];
// Together with the text above it shows whether routing reached the driver at all and what it was
// given. RouteProbeConfig resets both before each call.
UINTN sDriverCalls;
CHAR16 sBufferHeader[160];
// Both headers are built once in ProbeConfigRouting. They serve as the start of each request and
// as the pattern that AppendConfig replaces by a letter.
CHAR16 sEfiHeader[160];

// Keeps a copy, since the text belongs to the caller. A null text is stored as an empty one and
// still counts as a call; longer text is cut to the array.
VOID Remember(const CHAR16 *Text) {
  UINTN Index = 0;
  for (; Text != nullptr && Index < ARRAY_SIZE(sDriverSaw) - 1 && Text[Index] != 0; Index++) {
    sDriverSaw[Index] = Text[Index];
  }
  sDriverSaw[Index] = 0;
  sDriverCalls++;
}

// Notes the request and lets the routing protocol's own conversion answer it from the block. The
// conversion takes Results before Progress, the other way round from this function.
EFI_STATUS EFIAPI ProbeExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                     EFI_STRING *Progress, EFI_STRING *Results) {
  Remember(Request);
  return sHiiConfigRouting->BlockToConfig(sHiiConfigRouting, Request, sProbeStore, sizeof(sProbeStore), Results, Progress);
}

// Writes the values straight into sProbeStore. They stay there, so the caller can check the block
// directly afterwards.
EFI_STATUS EFIAPI ProbeRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                   EFI_STRING *Progress) {
  Remember(Configuration);
  UINTN Size = sizeof(sProbeStore);
  return sHiiConfigRouting->ConfigToBlock(sHiiConfigRouting, Configuration, sProbeStore, &Size, Progress);
}

// The probe shows no form to a user, so this is here only to complete the interface.
EFI_STATUS EFIAPI ProbeCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  return EFI_UNSUPPORTED;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL sProbeAccess = {ProbeExtractConfig, ProbeRouteConfig, ProbeCallback};

// The probe driver's device path: VenHw(formset GUID), end.
UINT8 sProbeDriverPath[24] = {0x01, 0x04, 0x14, 0x00};

// Bytes of IFR appended one opcode at a time.
class Ifr {
 public:
  // The second byte holds the length with its two header bytes in the low seven bits and the scope
  // flag in the top one: a body of 4 bytes with a scope gives 0x86. An opcode that opens a scope
  // needs an end opcode later. The total must stay within mBytes.
  Ifr &Op(UINT8 Code, bool Scope, std::initializer_list<UINT8> Body) {
    mBytes[mSize] = Code;
    mBytes[mSize + 1] = static_cast<UINT8>((2 + Body.size()) | (Scope ? 0x80 : 0));
    mSize += 2;
    for (UINT8 Byte : Body) {
      mBytes[mSize++] = Byte;
    }
    return *this;
  }
  // For bytes that are no opcode, such as the package header in front of them.
  Ifr &Raw(const VOID *Data, UINTN Size) {
    CopyMem(mBytes + mSize, Data, Size);
    mSize += Size;
    return *this;
  }
  UINT8 *Bytes() { return mBytes; }
  UINTN Size() const { return mSize; }

 private:
  UINT8 mBytes[512] = {};
  UINTN mSize = 0;
};

// Spells a GUID as 16 separate bytes in memory order, low byte first for the three numeric fields,
// so it can stand inside the list of an opcode's body.
#define PROBE_GUID_BYTES(G)                                                                                        \
  static_cast<UINT8>((G).Data1), static_cast<UINT8>((G).Data1 >> 8), static_cast<UINT8>((G).Data1 >> 16),         \
      static_cast<UINT8>((G).Data1 >> 24), static_cast<UINT8>((G).Data2), static_cast<UINT8>((G).Data2 >> 8),      \
      static_cast<UINT8>((G).Data3), static_cast<UINT8>((G).Data3 >> 8), (G).Data4[0], (G).Data4[1], (G).Data4[2], \
      (G).Data4[3], (G).Data4[4], (G).Data4[5], (G).Data4[6], (G).Data4[7]

// The formset's IFR: FORM_SET, the two default stores, the two stores, one form of five questions.
UINTN BuildProbeFormset(UINT8 *Out) {
  Ifr I;
  // Package header, filled in at the end.
  UINT8 Header[4] = {};
  // Reserves the space so that the opcodes start at the right offset. The real type and length are
  // put in at the end, when the size is known.
  I.Raw(Header, sizeof(Header));
  // Opens the scope of the formset, which the very last end opcode closes. Title and help are
  // string ids 2 and 3 of the package that ProbeConfigRouting appends.
  I.Op(EFI_IFR_FORM_SET_OP, true, {PROBE_GUID_BYTES(sFormsetGuid), 2, 0, 3, 0, 0});
  I.Op(EFI_IFR_DEFAULTSTORE_OP, false, {2, 0, 0, 0});
  I.Op(EFI_IFR_DEFAULTSTORE_OP, false, {3, 0, 1, 0});
  I.Op(EFI_IFR_VARSTORE_OP, false, {PROBE_GUID_BYTES(sProbeGuidA), 1, 0, 16, 0, 'P', 'r', 'o', 'b', 'e', 'S', 't', 'o', 'r', 'e', 0});
  I.Op(EFI_IFR_VARSTORE_EFI_OP, false, {2, 0, PROBE_GUID_BYTES(sProbeGuidA), 3, 0, 0, 0, 4, 0, 'P', 'r', 'o', 'b', 'e', 'E', 'f', 'i', 0});
  I.Op(EFI_IFR_FORM_OP, true, {1, 0, 2, 0});
  // One-of at offset 0, one byte: option 1 is the standard default, option 2 the manufacturing one.
  I.Op(EFI_IFR_ONE_OF_OP, true, {2, 0, 3, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 3, 0});
  I.Op(EFI_IFR_ONE_OF_OPTION_OP, false, {2, 0, EFI_IFR_OPTION_DEFAULT, 0, 1});
  I.Op(EFI_IFR_ONE_OF_OPTION_OP, false, {3, 0, EFI_IFR_OPTION_DEFAULT_MFG, 0, 2});
  // Closes the one-of. The options above belong to it only because they stand inside its scope.
  I.Op(EFI_IFR_END_OP, false, {});
  // Numeric at offset 2, two bytes, with a default for each store.
  I.Op(EFI_IFR_NUMERIC_OP, true, {2, 0, 3, 0, 2, 0, 1, 0, 2, 0, 0, 1, 0, 0, 0xFF, 0xFF, 1, 0});
  I.Op(EFI_IFR_DEFAULT_OP, false, {0, 0, 1, 0x34, 0x12});
  I.Op(EFI_IFR_DEFAULT_OP, false, {1, 0, 1, 0x21, 0x43});
  // Both default opcodes must come before this end, as they apply to the question whose scope they
  // are in.
  I.Op(EFI_IFR_END_OP, false, {});
  // Checkbox at offset 4, on by default in the standard store only.
  I.Op(EFI_IFR_CHECKBOX_OP, false, {2, 0, 3, 0, 3, 0, 1, 0, 4, 0, 0, 0x01});
  // Numeric at offset 6, one byte, without a default.
  I.Op(EFI_IFR_NUMERIC_OP, true, {2, 0, 3, 0, 4, 0, 1, 0, 6, 0, 0, 0, 0, 0xFF, 1});
  I.Op(EFI_IFR_END_OP, false, {});
  // One-of at offset 8 without a default option, checkbox at offset 10 without default flags,
  // numeric at offset 12 with a manufacturing default only.
  I.Op(EFI_IFR_ONE_OF_OP, true, {2, 0, 3, 0, 6, 0, 1, 0, 8, 0, 0, 0, 0, 9, 0});
  I.Op(EFI_IFR_ONE_OF_OPTION_OP, false, {2, 0, 0, 0, 5});
  I.Op(EFI_IFR_ONE_OF_OPTION_OP, false, {3, 0, 0, 0, 6});
  // This question has options but none is marked as a default, so it shows what routing makes of a
  // question with no stated default.
  I.Op(EFI_IFR_END_OP, false, {});
  I.Op(EFI_IFR_CHECKBOX_OP, false, {2, 0, 3, 0, 7, 0, 1, 0, 10, 0, 0, 0});
  I.Op(EFI_IFR_NUMERIC_OP, true, {2, 0, 3, 0, 8, 0, 1, 0, 12, 0, 0, 1, 0, 0, 0xFF, 0xFF, 1, 0});
  I.Op(EFI_IFR_DEFAULT_OP, false, {1, 0, 1, 0xAB, 0x00});
  I.Op(EFI_IFR_END_OP, false, {});
  // Numeric of the EFI variable store, four bytes at offset 0, with a standard default.
  I.Op(EFI_IFR_NUMERIC_OP, true, {2, 0, 3, 0, 5, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0});
  I.Op(EFI_IFR_DEFAULT_OP, false, {0, 0, 2, 0x44, 0x33, 0x22, 0x11});
  I.Op(EFI_IFR_END_OP, false, {});
  // Closes the form. One end is needed for each scope that was opened; a missing one would put all
  // that follows at the wrong level.
  I.Op(EFI_IFR_END_OP, false, {});  // Form.
  I.Op(EFI_IFR_END_OP, false, {});  // Formset.
  auto *Package = reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(I.Bytes());
  Package->Type = EFI_HII_PACKAGE_FORMS;
  Package->Length = static_cast<UINT32>(I.Size());
  // Only the bytes in use are copied, and their number is returned, so the caller knows where the
  // next package goes. Out must have room for them.
  CopyMem(Out, I.Bytes(), I.Size());
  return I.Size();
}

// Text with the store headers written as "H" and "E", as ASCII.
Line &AppendConfig(Line &L, const CHAR16 *Text) {
  CHAR8 Ascii[1600];
  UINTN Used = 0;
  // Index moves by a whole header or by one character, whichever was found, so the loop has no
  // step of its own. A null text gives an empty string.
  for (UINTN Index = 0; Text != nullptr && Text[Index] != 0 && Used < sizeof(Ascii) - 1;) {
    bool Replaced = false;
    const CHAR16 *Headers[] = {sBufferHeader, sEfiHeader};
    const CHAR8 Marks[] = {'H', 'E'};
    for (UINTN Which = 0; Which < 2 && !Replaced; Which++) {
      UINTN Length = 0;
      while (Headers[Which][Length] != 0 && Text[Index + Length] == Headers[Which][Length]) {
        Length++;
      }
      // A match needs the header to be used up completely. The test for a length above 0 matters
      // when a header has not been built: an empty one would match everywhere and never move on.
      if (Length > 0 && Headers[Which][Length] == 0) {
        Ascii[Used++] = Marks[Which];
        Index += Length;
        Replaced = true;
      }
    }
    if (!Replaced) {
      Ascii[Used++] = Text[Index] < 0x80 ? static_cast<CHAR8>(Text[Index]) : '?';
      Index++;
    }
  }
  Ascii[Used] = '\0';
  return L.Text(Ascii);
}

VOID SayRouting(const CHAR8 *Call, const CHAR8 *Kind, EFI_STATUS Status, UINTN Calls, const CHAR16 *Results) {
  Line L = Report(Call, Kind, Status);
  L.Text(" driver-calls=").Decimal(Calls);
  // What the driver saw is printed only if it was called, as the text would be empty otherwise.
  if (Calls > 0) {
    L.Text(" driver-saw=");
    AppendConfig(L, sDriverSaw);
  }
  if (Results != nullptr) {
    L.Text(" results=");
    AppendConfig(L, Results);
  }
  L.Emit();
}

VOID BuildHeader(CHAR16 *Out, UINTN Room, const CHAR8 *Name) {
  // Written in the same form as BuildConfigHeader does it, but from the probe's own GUID and path.
  // The path must be complete before this runs, because all its 24 bytes go into the header.
  UINTN Used = FormatString(Out, Room, u"GUID=");
  const UINT8 *Guid = reinterpret_cast<const UINT8 *>(&sProbeGuidA);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    Used += FormatString(Out + Used, Room - Used, u"%02x", Guid[Index]);
  }
  Used += FormatString(Out + Used, Room - Used, u"&NAME=");
  for (UINTN Index = 0; Name[Index] != '\0'; Index++) {
    Used += FormatString(Out + Used, Room - Used, u"%04x", static_cast<UINT32>(Name[Index]));
  }
  Used += FormatString(Out + Used, Room - Used, u"&PATH=");
  for (UINTN Index = 0; Index < sizeof(sProbeDriverPath); Index++) {
    Used += FormatString(Out + Used, Room - Used, u"%02x", sProbeDriverPath[Index]);
  }
}

// Runs ExtractConfig (or RouteConfig when Route) on Header + Tail and reports it.
EFI_STATUS RouteProbeConfig(const CHAR8 *Kind, const CHAR16 *Header, const CHAR16 *Tail, bool Route,
                            EFI_STRING *Kept = nullptr) {
  CHAR16 Request[400];
  // The header comes first, and Used then marks its end, where the tail is written over the
  // terminator.
  UINTN Used = FormatString(Request, ARRAY_SIZE(Request), u"%s", Header);
  FormatString(Request + Used, ARRAY_SIZE(Request) - Used, u"%s", Tail);
  // Both are cleared before the call, so the line shows what this request caused and nothing from
  // an earlier one.
  sDriverCalls = 0;
  sDriverSaw[0] = 0;
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  // Routing returns no text, so Results stays null in that case and neither the report nor the
  // free below has anything to do.
  EFI_STATUS Status = Route ? sHiiConfigRouting->RouteConfig(sHiiConfigRouting, Request, &Progress)
                            : sHiiConfigRouting->ExtractConfig(sHiiConfigRouting, Request, &Progress, &Results);
  SayRouting(Route ? "HiiConfigRouting.RouteConfig" : "HiiConfigRouting.ExtractConfig", Kind, Status, sDriverCalls,
             EFI_ERROR(Status) ? nullptr : Results);
  // With Kept, the results go to the caller, who must free them. In the other cases they are freed
  // here once they have been printed.
  if (Kept != nullptr && !EFI_ERROR(Status)) {
    *Kept = Results;
  } else if (Results != nullptr) {
    (void)sBS->FreePool(Results);  // Reported above.
  }
  return Status;
}

// Installs a driver and its formset, sends requests through routing, then removes the formset and
// the driver one after the other and asks again each time. The requests are the same kind
// throughout, so differences come from what is still installed.
VOID ProbeConfigRouting() {
  if (sHiiDatabase == nullptr || sHiiConfigRouting == nullptr) {
    return;
  }
  // The GUID fills bytes 4 to 19, behind the four header bytes the array starts with. The end node
  // follows in bytes 20 to 23, with a length of 4 whose upper byte is already zero.
  CopyMem(sProbeDriverPath + 4, &sFormsetGuid, sizeof(EFI_GUID));
  sProbeDriverPath[20] = END_DEVICE_PATH_TYPE;
  sProbeDriverPath[21] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  sProbeDriverPath[22] = 4;
  // Needs the finished path, so it cannot be moved above the lines before it.
  BuildHeader(sBufferHeader, ARRAY_SIZE(sBufferHeader), "ProbeStore");
  BuildHeader(sEfiHeader, ARRAY_SIZE(sEfiHeader), "ProbeEfi");

  EFI_HANDLE Driver = nullptr;
  EFI_STATUS Status = sBS->InstallMultipleProtocolInterfaces(&Driver, &gEfiDevicePathProtocolGuid, sProbeDriverPath,
                                                             &gEfiHiiConfigAccessProtocolGuid, &sProbeAccess, nullptr);
  Say("InstallMultipleProtocolInterfaces", "probe-config-driver", Status);
  if (EFI_ERROR(Status)) {
    return;
  }
  static const CHAR16 *const Strings[] = {u"English", u"Probe formset", u"Probe help"};
  UINT8 List[700];
  UINTN Used = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  // The formset's size has to be added here, while AppendStringPackage advances Used itself.
  Used += BuildProbeFormset(List + Used);
  AppendStringPackage(List, &Used, "en-US", Strings, ARRAY_SIZE(Strings));
  EFI_HII_PACKAGE_HEADER End = {};
  End.Type = EFI_HII_PACKAGE_END;
  End.Length = sizeof(End);
  CopyMem(List + Used, &End, sizeof(End));
  Used += sizeof(End);
  auto *ListHeader = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List);
  CopyGuid(&ListHeader->PackageListGuid, &sFormsetGuid);
  ListHeader->PackageLength = static_cast<UINT32>(Used);
  EFI_HII_HANDLE Handle = nullptr;
  // Passing the driver's handle connects the list to it. That is how routing can get from a store
  // in the formset to the driver that answers for it.
  Status = sHiiDatabase->NewPackageList(sHiiDatabase, ListHeader, Driver, &Handle);
  Say("HiiDatabase.NewPackageList", "probe-formset", Status);
  if (EFI_ERROR(Status)) {
    (void)sBS->UninstallMultipleProtocolInterfaces(Driver, &gEfiDevicePathProtocolGuid, sProbeDriverPath,
                                                   &gEfiHiiConfigAccessProtocolGuid, &sProbeAccess, nullptr);
    return;
  }

  EFI_STRING Full = nullptr;
  // No element is named, so routing itself has to find out from the formset what to ask for. The
  // answer is kept, as the default stores are looked up in it below.
  RouteProbeConfig("probe-store,header-only", sBufferHeader, u"", false, &Full);
  RouteProbeConfig("probe-store,two-elements", sBufferHeader, u"&OFFSET=2&WIDTH=2&OFFSET=6&WIDTH=1", false);
  if (Full != nullptr) {
    const struct {
      const CHAR8 *Kind;
      UINT16 Id;
      bool Current;  // No AltCfgId: the current settings.
    } Stores[] = {{"probe-store,current", 0, true},
                  {"probe-store,standard", 0, false},
                  {"probe-store,manufacturing", 1, false},
                  {"probe-store,store-2", 2, false}};
    for (const auto &Store : Stores) {
      EFI_STRING Alt = nullptr;
      // A null id asks for the current settings, while an id selects the section of one default
      // store. Store 2 is not declared in the formset, so that row asks for something that cannot
      // be there.
      Status = sHiiConfigRouting->GetAltConfig(sHiiConfigRouting, Full, &sProbeGuidA, u"ProbeStore",
                                               reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(sProbeDriverPath),
                                               Store.Current ? nullptr : &Store.Id, &Alt);
      Line L = Report("HiiConfigRouting.GetAltConfig", Store.Kind, Status);
      if (!EFI_ERROR(Status)) {
        L.Text(" ");
        AppendConfig(L, Alt);
        (void)sBS->FreePool(Alt);  // Reported above.
      }
      L.Emit();
    }
    (void)sBS->FreePool(Full);  // Its sections were reported above.
  }
  // ExportConfig: the sections of the probe's two stores among everything the firmware exports.
  EFI_STRING Exported = nullptr;
  Status = sHiiConfigRouting->ExportConfig(sHiiConfigRouting, &Exported);
  {
    static CHAR16 Ours[1500];
    UINTN Kept = 0;
    for (UINTN Index = 0; !EFI_ERROR(Status) && Exported != nullptr && Exported[Index] != 0; Index++) {
      // A header can begin only at the start of the text or right behind an '&', so a match in the
      // middle of a value does not count.
      bool Start = Index == 0 || Exported[Index - 1] == '&';
      const CHAR16 *Headers[] = {sBufferHeader, sEfiHeader};
      bool Match = false;
      for (const CHAR16 *Header : Headers) {
        UINTN Length = 0;
        while (Header[Length] != 0 && Exported[Index + Length] == Header[Length]) {
          // The comparison stops at the first difference, and the terminator of the exported text
          // is one, so nothing behind it is read.
          Length++;
        }
        Match = Match || (Start && Header[Length] == 0);
      }
      if (!Match) {
        continue;
      }
      // Copy this section up to the next "&GUID=".
      if (Kept != 0 && Kept < ARRAY_SIZE(Ours) - 1) {
        // Separates two sections that did not stand next to each other in the export.
        Ours[Kept++] = '|';
      }
      for (UINTN At = Index; Exported[At] != 0 && Kept < ARRAY_SIZE(Ours) - 1; At++) {
        // The next "&GUID=" begins another section, and the copy ends there. The outer loop walks
        // on through the text just copied and finds the following section by itself.
        if (At > Index && Exported[At] == '&' && Exported[At + 1] == 'G' && Exported[At + 2] == 'U' && Exported[At + 3] == 'I' &&
            Exported[At + 4] == 'D' && Exported[At + 5] == '=') {
          break;
        }
        Ours[Kept++] = Exported[At];
      }
    }
    Ours[Kept] = 0;
    Line L = Report("HiiConfigRouting.ExportConfig", "probe-stores", Status);
    L.Text(" ");
    AppendConfig(L, Ours);
    L.Emit();
    if (Exported != nullptr) {
      (void)sBS->FreePool(Exported);  // Its sections of the probe were reported above.
    }
  }
  // Offset 6 held 7 until now, so the 9 looked for on the next line can only come from this
  // request. The block is checked directly, not through routing.
  RouteProbeConfig("probe-store", sBufferHeader, u"&OFFSET=6&WIDTH=1&VALUE=09", true);
  SayShape("HiiConfigRouting.RouteConfig", "probe-store,block", EFI_SUCCESS, sProbeStore[6] == 9 ? "written" : "unchanged");

  // The EFI variable store: routing reads and writes the variable itself.
  UINT32 Value = 0xAABBCCDD;
  CHAR16 EfiName[] = u"ProbeEfi";
  // The variable must exist before routing can read it. Name, GUID and the size of 4 bytes are
  // those of the EFI variable store in the formset.
  Status = sRT->SetVariable(EfiName, &sProbeGuidA, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Value),
                            &Value);
  RouteProbeConfig("probe-efi-store,header-only", sEfiHeader, u"", false);
  // A piece from the middle of the variable. In memory its bytes are DD CC BB AA, so offset 1 with
  // width 2 covers CC and BB.
  RouteProbeConfig("probe-efi-store,element", sEfiHeader, u"&OFFSET=1&WIDTH=2", false);
  RouteProbeConfig("probe-efi-store", sEfiHeader, u"&OFFSET=0&WIDTH=4&VALUE=01020304", true);
  UINTN Size = sizeof(Value);
  // Cleared so the value printed must come from the variable. With the low byte last in the text,
  // a routed 01020304 appears as 0x1020304, since Hex leaves out leading zeros.
  Value = 0;
  Status = sRT->GetVariable(EfiName, &sProbeGuidA, nullptr, &Size, &Value);
  Report("GetVariable", "probe-efi-store,routed", Status).Text(" ").Hex(Value).Emit();
  (void)sRT->SetVariable(EfiName, &sProbeGuidA, 0, 0, nullptr);  // The probe's own variable goes.

  // Without its package list the driver is still reached through its device path.
  Status = sHiiDatabase->RemovePackageList(sHiiDatabase, Handle);
  Say("HiiDatabase.RemovePackageList", "probe-formset", Status);
  // Without the formset nothing tells routing which elements the store has, so a request with a
  // header alone is a different case from the one after it, which names its element.
  RouteProbeConfig("probe-store,after-remove,header-only", sBufferHeader, u"", false);
  RouteProbeConfig("probe-store,after-remove,element", sBufferHeader, u"&OFFSET=0&WIDTH=2", false);
  Status = sBS->UninstallMultipleProtocolInterfaces(Driver, &gEfiDevicePathProtocolGuid, sProbeDriverPath,
                                                    &gEfiHiiConfigAccessProtocolGuid, &sProbeAccess, nullptr);
  Say("UninstallMultipleProtocolInterfaces", "probe-config-driver", Status);
  // Now neither a list nor a driver is left for this path, and the line should show no driver
  // calls.
  RouteProbeConfig("probe-store,driver-gone", sBufferHeader, u"&OFFSET=0&WIDTH=2", false);
}

//
// Storage: the boot drive the probe was started from (a FAT volume without a partition table on
// a SATA port), its file system, its blocks and its bytes.
//
CHAR16 sBootFile[] = u"\\EFI\\BOOT\\BOOTX64.EFI";
CHAR16 sScratchFile[] = u"\\PROBE.TXT";
CHAR16 sMissingFile[] = u"\\NOTHERE.TXT";

// Picks the first volume that has the boot file on it, as nothing else tells the boot drive from
// other FAT volumes. It returns null when there is none; the handle itself stays the firmware's.
EFI_HANDLE FindBootDrive() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_HANDLE Found = nullptr;
  if (EFI_ERROR(sBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Count && Found == nullptr; Index++) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
    EFI_FILE_PROTOCOL *Root = nullptr;
    EFI_FILE_PROTOCOL *File = nullptr;
    // The two calls depend on each other, as the second uses what the first returned. A volume
    // that cannot be opened is passed over.
    if (EFI_ERROR(sBS->HandleProtocol(Handles[Index], &gEfiSimpleFileSystemProtocolGuid,
                                      reinterpret_cast<VOID **>(&FileSystem))) ||
        EFI_ERROR(FileSystem->OpenVolume(FileSystem, &Root))) {
      continue;
    }
    if (!EFI_ERROR(Root->Open(Root, &File, sBootFile, EFI_FILE_MODE_READ, 0))) {
      (void)File->Close(File);  // Only its presence was asked.
      Found = Handles[Index];
    }
    (void)Root->Close(Root);  // Opened above to look.
  }
  (void)sBS->FreePool(Handles);  // The handle list was only searched.
  return Found;
}

// The boot file is only read. Writing is tried on a scratch file that is deleted again, so the
// drive should end up as it was.
VOID ProbeFiles(EFI_HANDLE Drive) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  EFI_STATUS Status = sBS->HandleProtocol(Drive, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&FileSystem));
  EFI_FILE_PROTOCOL *Root = nullptr;
  Status = FileSystem->OpenVolume(FileSystem, &Root);
  Say("SimpleFileSystem.OpenVolume", "boot-drive", Status);
  if (EFI_ERROR(Status)) {
    return;
  }
  EFI_FILE_PROTOCOL *File = nullptr;
  Status = Root->Open(Root, &File, sBootFile, EFI_FILE_MODE_READ, 0);
  Say("File.Open", "boot-file,read", Status);
  if (!EFI_ERROR(Status)) {
    UINT8 InfoBuffer[SIZE_OF_EFI_FILE_INFO + 64];
    UINTN InfoSize = 0;
    Status = File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, nullptr);
    // The record's fixed size does not include the name. With "BOOTX64.EFI" and its terminator,
    // that is 12 characters or 24 bytes more.
    SayShape("File.GetInfo", "file-info,size-0", Status,
             InfoSize == SIZE_OF_EFI_FILE_INFO + sizeof(u"BOOTX64.EFI") ? "size-of-record-and-name" : "other-size");
    InfoSize = sizeof(InfoBuffer);
    Status = File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, InfoBuffer);
    auto *Info = reinterpret_cast<EFI_FILE_INFO *>(InfoBuffer);
    // Set to 0 if the call failed, so that the later comparison with the end position does not use
    // an unfilled buffer.
    UINT64 FileSize = EFI_ERROR(Status) ? 0 : Info->FileSize;
    Report("File.GetInfo", "file-info", Status).Text(FileSize > 512 ? " file-size" : " no-size")
        .Text((Info->Attribute & EFI_FILE_DIRECTORY) == 0 ? " not-directory" : " directory").Emit();
    UINT8 Head[2] = {};
    UINTN Size = sizeof(Head);
    Status = File->Read(File, &Size, Head);
    Report("File.Read", "first-2", Status).Text(Head[0] == 'M' && Head[1] == 'Z' ? " MZ" : " other").Text(" read=")
        .Decimal(Size).Emit();
    // All bits set is not a position but a request to go to the end of the file. The position read
    // back should therefore be the file size.
    Status = File->SetPosition(File, 0xFFFFFFFFFFFFFFFFULL);
    UINT64 Position = 0;
    EFI_STATUS Got = File->GetPosition(File, &Position);
    SayShape("File.SetPosition", "end", Status, !EFI_ERROR(Got) && Position == FileSize ? "at-file-size" : "elsewhere");
    Size = sizeof(Head);
    Status = File->Read(File, &Size, Head);
    SayCount("File.Read", "at-end", Status, "read", Size);
    Status = File->Write(File, &Size, Head);
    Say("File.Write", "read-only-open", Status);
    (void)File->Close(File);  // The boot file is done with.
  }
  Status = Root->Open(Root, &File, sMissingFile, EFI_FILE_MODE_READ, 0);
  Say("File.Open", "missing", Status);
  // Creating needs the read and write bits as well, so this mode is not a valid combination.
  Status = Root->Open(Root, &File, sMissingFile, EFI_FILE_MODE_CREATE, 0);
  Say("File.Open", "create-without-write", Status);

  Status = Root->Open(Root, &File, sScratchFile, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  Say("File.Open", "scratch,create", Status);
  if (!EFI_ERROR(Status)) {
    CHAR8 Text[] = "probe";
    // Without the terminator, so 5 is also the size that must come back when the file is read.
    UINTN Size = 5;
    Status = File->Write(File, &Size, Text);
    SayCount("File.Write", "scratch", Status, "written", Size);
    Status = File->Flush(File);
    Say("File.Flush", "scratch", Status);
    Status = File->Close(File);
    Say("File.Close", "scratch", Status);
    // Opened anew so that the reading begins at the start and concerns a file that has been closed
    // once.
    Status = Root->Open(Root, &File, sScratchFile, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
    CHAR8 Back[8] = {};
    Size = sizeof(Back);
    // If the file could not be opened again, that error is reported in place of a read.
    EFI_STATUS Read = EFI_ERROR(Status) ? Status : File->Read(File, &Size, Back);
    SayShape("File.Read", "scratch,reopened", Read, Size == 5 && CompareMem(Back, Text, 5) == 0 ? "same-text" : "other-text");
    if (!EFI_ERROR(Status)) {
      // Deleting also closes the file handle, so no close may follow. The attempt to open it
      // afterwards shows whether the file is gone.
      Status = File->Delete(File);
      Say("File.Delete", "scratch", Status);
    }
    Status = Root->Open(Root, &File, sScratchFile, EFI_FILE_MODE_READ, 0);
    Say("File.Open", "scratch,deleted", Status);
  }

  // The root directory's first entries: "." and ".." are not listed at the root of a FAT volume.
  Status = Root->SetPosition(Root, 0);
  UINT8 EntryBuffer[SIZE_OF_EFI_FILE_INFO + 64];
  UINTN EntrySize = sizeof(EntryBuffer);
  Status = Root->Read(Root, &EntrySize, EntryBuffer);
  auto *Entry = reinterpret_cast<EFI_FILE_INFO *>(EntryBuffer);
  // Checks the name of the first entry only, with its terminator, so "EFI" must match in full.
  SayShape("File.Read", "root-directory,first", Status,
           !EFI_ERROR(Status) && EntrySize > 0 && CompareMem(Entry->FileName, u"EFI", sizeof(u"EFI")) == 0 ? "EFI" : "other");
  // One byte cannot hold an entry. The size that comes back tells whether the firmware said how
  // much it needs.
  EntrySize = 1;
  Status = Root->Read(Root, &EntrySize, EntryBuffer);
  SayShape("File.Read", "root-directory,small-buffer", Status, EntrySize > 1 ? "size-grown" : "size-kept");
  Status = Root->Close(Root);
  Say("File.Close", "root", Status);
}

// Reads the drive through two protocols, by whole blocks and by single bytes. Several of the block
// reads each break one rule, and the last one asks for nothing at all. No call writes to the
// drive.
VOID ProbeBlocks(EFI_HANDLE Drive) {
  EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
  EFI_STATUS Status = sBS->HandleProtocol(Drive, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo));
  Say("HandleProtocol", "boot-drive,block-io", Status);
  if (EFI_ERROR(Status)) {
    return;
  }
  EFI_BLOCK_IO_MEDIA *Media = BlockIo->Media;
  Report("BlockIo.Media", "boot-drive", EFI_SUCCESS).Text(" block-size=").Decimal(Media->BlockSize)
      .Text(Media->MediaPresent ? " present" : " absent").Text(Media->LogicalPartition ? " partition" : " whole-disk")
      .Text(Media->ReadOnly ? " read-only" : " writable").Emit();
  UINT8 Sector[4096];
  // A drive with larger blocks than the buffer gets a read of the buffer's size, which is then no
  // whole block but stays inside the array.
  UINTN BlockSize = Media->BlockSize <= sizeof(Sector) ? Media->BlockSize : sizeof(Sector);
  Status = BlockIo->ReadBlocks(BlockIo, Media->MediaId, 0, BlockSize, Sector);
  SayShape("BlockIo.ReadBlocks", "lba-0", Status,
           !EFI_ERROR(Status) && Sector[510] == 0x55 && Sector[511] == 0xAA ? "boot-signature" : "no-signature");
  // LastBlock is the number of the last block and not the count, so one more is the first that
  // does not exist.
  Status = BlockIo->ReadBlocks(BlockIo, Media->MediaId, Media->LastBlock + 1, BlockSize, Sector);
  Say("BlockIo.ReadBlocks", "past-last-block", Status);
  Status = BlockIo->ReadBlocks(BlockIo, Media->MediaId, 0, BlockSize - 1, Sector);
  Say("BlockIo.ReadBlocks", "partial-block", Status);
  Status = BlockIo->ReadBlocks(BlockIo, Media->MediaId + 1, 0, BlockSize, Sector);
  Say("BlockIo.ReadBlocks", "wrong-media-id", Status);
  Status = BlockIo->ReadBlocks(BlockIo, Media->MediaId, 0, 0, Sector);
  Say("BlockIo.ReadBlocks", "zero-bytes", Status);

  EFI_DISK_IO_PROTOCOL *DiskIo = nullptr;
  Status = sBS->HandleProtocol(Drive, &gEfiDiskIoProtocolGuid, reinterpret_cast<VOID **>(&DiskIo));
  Say("HandleProtocol", "boot-drive,disk-io", Status);
  if (!EFI_ERROR(Status)) {
    UINT8 Signature[2] = {};
    // The same two bytes as in the block read above, but fetched by their byte position, which
    // does not have to lie on a block boundary.
    Status = DiskIo->ReadDisk(DiskIo, Media->MediaId, 510, sizeof(Signature), Signature);
    SayShape("DiskIo.ReadDisk", "offset-510", Status, Signature[0] == 0x55 && Signature[1] == 0xAA ? "boot-signature" : "other");
    // Starts at the very last byte of the drive and asks for two, so only the second one lies
    // outside.
    Status = DiskIo->ReadDisk(DiskIo, Media->MediaId, (Media->LastBlock + 1) * Media->BlockSize - 1, 2, Signature);
    Say("DiskIo.ReadDisk", "past-the-end", Status);
  }

  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  Status = sBS->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr, reinterpret_cast<VOID **>(&ToText));
  Say("LocateProtocol", "device-path-to-text", Status);
  if (!EFI_ERROR(Status) &&
      !EFI_ERROR(sBS->HandleProtocol(Drive, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)))) {
    // The drive's last node: where the drive sits on the board differs between boards, its kind not.
    EFI_DEVICE_PATH_PROTOCOL *Last = Path;
    // The path is measured first, because the loop below trusts the node lengths. For a path that
    // cannot be measured the size is 0, the loop does not run, and the first node is used.
    UINTN Size = PathSize(Path);
    for (UINTN Offset = 0; Size != 0 && Offset < Size;) {
      auto *Node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(Path) + Offset);
      if (Node->Type == END_DEVICE_PATH_TYPE) {
        break;
      }
      // Remembers each node until the end node is reached, so that the one in front of it is left.
      Last = Node;
      Offset += Node->Length[0] | (Node->Length[1] << 8);
    }
    CHAR16 *Text = ToText->ConvertDeviceNodeToText(Last, FALSE, FALSE);
    CHAR8 Ascii[64] = {};
    for (UINTN Index = 0; Text != nullptr && Index < sizeof(Ascii) - 1 && Text[Index] != 0; Index++) {
      Ascii[Index] = Text[Index] < 0x80 ? static_cast<CHAR8>(Text[Index]) : '?';
    }
    // The conversion returns text and no status, so one is made up for the report from whether
    // there was any text. Ascii is empty if not.
    Report("DevicePathToText.ConvertDeviceNodeToText", "boot-drive,last-node", Text != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND)
        .Text(" ").Text(Ascii).Emit();
    if (Text != nullptr) {
      (void)sBS->FreePool(Text);  // The text was reported above.
    }
  }
}

//
// Device-path text of nodes the probe makes itself, in the full, the display-only and the
// shortcut form.
//
VOID ProbeDevicePathText() {
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = nullptr;
  if (EFI_ERROR(sBS->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr, reinterpret_cast<VOID **>(&ToText)))) {
    return;  // Reported by the storage probe.
  }
  static const UINT8 Vt100[] = {0x03, 0x0A, 0x14, 0x00, 0x65, 0x60, 0xA6, 0xDF, 0x19, 0xB4, 0xD3, 0x11,
                                0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D};
  static const UINT8 OtherVendor[] = {0x03, 0x0A, 0x14, 0x00, 0x60, 0x60, 0xA6, 0xDF, 0x19, 0xB4, 0xD3, 0x11,
                                 0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D};
  static const UINT8 Ata[] = {0x03, 0x01, 0x08, 0x00, 0x01, 0x00, 0x02, 0x00};
  static const UINT8 Sata[] = {0x03, 0x12, 0x0A, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00};
  static const UINT8 HdMbr[] = {0x04, 0x01, 0x2A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01};
  static const UINT8 HdGpt[] = {0x04, 0x01, 0x2A, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x8C, 0x0E, 0x5F, 0x1D, 0x3B,
                                0x57, 0x4C, 0x9A, 0x61, 0x2E, 0x44, 0x7D, 0x10, 0xB3, 0x01, 0x02, 0x02};
  static const UINT8 Pci[] = {0x01, 0x01, 0x06, 0x00, 0x02, 0x1F};
  static const UINT8 Usb[] = {0x03, 0x05, 0x06, 0x00, 0x03, 0x00};
  static const UINT8 CdRom[] = {0x04, 0x02, 0x18, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Each node is turned into text in each of the three modes, which gives 27 lines. The nodes are
  // fixed bytes and belong to no device, so the text does not depend on the board.
  const struct {
    const CHAR8 *Kind;
    const UINT8 *Node;
  } Nodes[] = {{"vt100", Vt100}, {"vendor-msg", OtherVendor}, {"ata", Ata}, {"sata", Sata}, {"hd-mbr", HdMbr},
               {"hd-gpt", HdGpt}, {"pci", Pci}, {"usb", Usb}, {"cdrom", CdRom}};
  const struct {
    const CHAR8 *Mode;
    BOOLEAN DisplayOnly;
    BOOLEAN Shortcuts;
  } Modes[] = {{"full", FALSE, FALSE}, {"display-only", TRUE, FALSE}, {"full,shortcuts", FALSE, TRUE}};
  for (const auto &Case : Nodes) {
    for (const auto &Mode : Modes) {
      CHAR16 *Text = ToText->ConvertDeviceNodeToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Case.Node),
                                                     Mode.DisplayOnly, Mode.Shortcuts);
      // Joins the two names with a comma, as in "vt100,full", because a line takes a single
      // argument kind.
      CHAR8 Kind[48] = {};
      UINTN Used = 0;
      const CHAR8 *Parts[] = {Case.Kind, ",", Mode.Mode};
      for (const CHAR8 *Part : Parts) {
        while (*Part != '\0' && Used < sizeof(Kind) - 1) {
          Kind[Used++] = *Part++;
        }
      }
      UINTN Length = 0;
      while (Text != nullptr && Text[Length] != 0) {
        Length++;
      }
      // The size is given in bytes with the terminator. When Text is null, the status is an error,
      // and ReportText then does not touch the pointer.
      ReportText("DevicePathToText.ConvertDeviceNodeToText", Kind, Text != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND, Text,
                 (Length + 1) * sizeof(CHAR16)).Emit();
      if (Text != nullptr) {
        (void)sBS->FreePool(Text);  // The text was reported above.
      }
    }
  }
}

VOID ProbeStorage() {
  EFI_HANDLE Drive = FindBootDrive();
  // The search is reported under the name of the call it is built on, with a status chosen from
  // the result.
  SayShape("LocateHandleBuffer", "simple-file-system,boot-drive", Drive != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND,
           Drive != nullptr ? "found" : "none");
  if (Drive == nullptr) {
    return;
  }
  ProbeFiles(Drive);
  ProbeBlocks(Drive);
}

//
// Other services a driver finds by GUID: keyboard input, collation, firmware volumes.
//
VOID ProbeServices() {
  EFI_INPUT_KEY Key = {};
  // Assumes that nobody has pressed a key; a waiting keystroke would change this line and the ones
  // for the extended protocol.
  EFI_STATUS Status = sST->ConIn->ReadKeyStroke(sST->ConIn, &Key);
  Say("SimpleTextIn.ReadKeyStroke", "no-key", Status);
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InputEx = nullptr;
  Status = sBS->HandleProtocol(sST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid, reinterpret_cast<VOID **>(&InputEx));
  Say("HandleProtocol", "console-in,input-ex", Status);
  if (!EFI_ERROR(Status)) {
    // The extended protocol is asked for a key, for a key without a place to put it, and through
    // its event, which should not be signalled while no key is waiting.
    EFI_KEY_DATA KeyData = {};
    Status = InputEx->ReadKeyStrokeEx(InputEx, &KeyData);
    Say("SimpleTextInputEx.ReadKeyStrokeEx", "no-key", Status);
    Status = InputEx->ReadKeyStrokeEx(InputEx, nullptr);
    Say("SimpleTextInputEx.ReadKeyStrokeEx", "null", Status);
    Status = sBS->CheckEvent(InputEx->WaitForKeyEx);
    Say("CheckEvent", "wait-for-key-ex,no-key", Status);
  }

  EFI_UNICODE_COLLATION_PROTOCOL *Collation = nullptr;
  Status = sBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Collation));
  Say("LocateProtocol", "unicode-collation2", Status);
  if (!EFI_ERROR(Status)) {
    CHAR16 Lower[] = u"bootx64.efi";
    CHAR16 Upper[] = u"BOOTX64.EFI";
    // The star takes "BOOTX64", the set and the 'f' match 'E' and 'F' if case is ignored, and the
    // question mark takes the 'I'. The second pattern has a different extension and must be
    // refused.
    CHAR16 Pattern[] = u"*.[e]f?";
    CHAR16 Other[] = u"*.txt";
    INTN Order = Collation->StriColl(Collation, Lower, Upper);
    Report("UnicodeCollation.StriColl", "case-only", EFI_SUCCESS).Text(Order == 0 ? " equal" : " different").Emit();
    BOOLEAN Match = Collation->MetaiMatch(Collation, Upper, Pattern);
    BOOLEAN NoMatch = Collation->MetaiMatch(Collation, Upper, Other);
    Report("UnicodeCollation.MetaiMatch", "star-set-question", EFI_SUCCESS).Text(Match ? " match" : " no-match")
        .Text(NoMatch ? " wrong-match" : " other-refused").Emit();
    // Changes the text in place, so it has to come after the comparison above, which needs the
    // lower-case form.
    Collation->StrUpr(Collation, Lower);
    SayShape("UnicodeCollation.StrUpr", "file-name", EFI_SUCCESS, CompareMem(Lower, Upper, sizeof(Upper)) == 0 ? "upper" : "other");
    bool English = Collation->SupportedLanguages != nullptr && Collation->SupportedLanguages[0] == 'e' &&
                   Collation->SupportedLanguages[1] == 'n';
    SayShape("UnicodeCollation.SupportedLanguages", "first", EFI_SUCCESS, English ? "en" : "other");
  }

  UINTN Count = 0;
  EFI_HANDLE *Volumes = nullptr;
  Status = sBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count, &Volumes);
  SayShape("LocateHandleBuffer", "firmware-volume2", Status, Count > 0 ? "some" : "none");
  if (EFI_ERROR(Status) || Count == 0) {
    return;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  Status = sBS->HandleProtocol(Volumes[0], &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Volume));
  (void)sBS->FreePool(Volumes);  // Only the first volume is probed.
  if (EFI_ERROR(Status)) {
    return;
  }
  VOID *KeyBuffer = nullptr;
  // The key is a buffer whose size the volume decides. With no size or no memory the walk cannot
  // be made, and the function ends here.
  if (Volume->KeySize == 0 || EFI_ERROR(sBS->AllocatePool(EfiBootServicesData, Volume->KeySize, &KeyBuffer))) {
    return;
  }
  // A key of zeros asks for the first file. GetNextFile keeps its place in this buffer, so it is
  // not touched again until the walk is over.
  ZeroMem(KeyBuffer, Volume->KeySize);
  UINTN Files = 0;
  EFI_GUID FirstName = {};
  for (;;) {
    // The type is both the filter and the result. It is set back to "all" in each round, or the
    // type of the file just found would limit the search for the next one.
    EFI_FV_FILETYPE Type = EFI_FV_FILETYPE_ALL;
    EFI_GUID Name = {};
    EFI_FV_FILE_ATTRIBUTES Attributes = 0;
    UINTN Size = 0;
    Status = Volume->GetNextFile(Volume, KeyBuffer, &Type, &Name, &Attributes, &Size);
    if (EFI_ERROR(Status)) {
      break;
    }
    // Remembers the first name for the read below and counts in the same step.
    if (Files++ == 0) {
      FirstName = Name;
    }
  }
  (void)sBS->FreePool(KeyBuffer);  // The walk is over.
  Report("FirmwareVolume2.GetNextFile", "walk", Status).Text(Files > 0 ? " some-files" : " no-files").Emit();
  if (Files > 0) {
    UINTN Size = 0;
    EFI_FV_FILETYPE Type = 0;
    EFI_FV_FILE_ATTRIBUTES Attributes = 0;
    UINT32 Authentication = 0;
    // Without a buffer only the size is asked for, so nothing is allocated and nothing has to be
    // freed.
    Status = Volume->ReadFile(Volume, &FirstName, nullptr, &Size, &Type, &Attributes, &Authentication);
    SayShape("FirmwareVolume2.ReadFile", "first-file,size-only", Status, Size > 0 ? "size-reported" : "no-size");
  }
  VOID *Section = nullptr;
  UINTN SectionSize = 0;
  UINT32 Authentication = 0;
  // The GUID is the probe's own and names no file in the volume.
  Status = Volume->ReadSection(Volume, &sProbeGuidA, EFI_SECTION_RAW, 0, &Section, &SectionSize, &Authentication);
  Say("FirmwareVolume2.ReadSection", "missing-file", Status);
}

}  // namespace

// Stores the tables and the output function, then runs the probes in a fixed order, so that two
// reports can be compared line by line. The order also carries data: ProbeHii finds the protocols
// that the two probes after it use, and ProbeDevicePathText leaves it to ProbeStorage to report a
// missing text protocol.
VOID RunProbe(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable, PROBE_EMIT Emit) {
  sST = SystemTable;
  sBS = SystemTable->BootServices;
  sRT = SystemTable->RuntimeServices;
  sEmit = Emit;
  // Together with "probe end" this frames the report. If the last line is missing, the run stopped
  // somewhere in between.
  Emit("probe begin");
  ProbeTables();
  ProbeMemory();
  ProbeEvents();
  ProbeProtocols(ImageHandle);
  ProbeDrivers(ImageHandle);
  ProbeVariables();
  ProbeGlobalVariables();
  ProbeTime();
  ProbeConsoles();
  ProbeGraphics();
  ProbeHii();
  ProbeOwnPackages();
  ProbeConfigRouting();
  ProbeStorage();
  ProbeDevicePathText();
  ProbeServices();
  Emit("probe end");
}
