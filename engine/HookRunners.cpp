// The hook-table lookup and the general hook runners.
#include "engine/Hooks.h"
#include "engine/seams/BootSeam.h"
#include "platform/Library/MemoryLib.h"

namespace {

// An id word is a zero-extended 0xFFFFxxxx. The whole word is compared, not only bits 16 to 31,
// so that a handler address whose bits 16 to 31 happen to be all ones is never taken for an id.
bool IsIdWord(UINT64 Word) { return (Word >> 16) == 0xFFFFULL; }

// A table word does not record its handler's shape, so HANDLER must be the type the word was cast
// from when the table was built.
template <typename HANDLER>
HANDLER HandlerAt(const UINT64 *Table, UINTN Index) {
  return reinterpret_cast<HANDLER>(Table[Index]);
}

}  // namespace

VOID EFIAPI HookNoOp(VOID) {}

VOID EFIAPI HookNoOp(VOID *Argument1, VOID *Argument2) {}

// The form that fits the F11 row of gHotKeyTable, which DispatchHotKey calls with three null
// pointers.
EFI_STATUS EFIAPI HookNoOp(VOID *Argument1, VOID *Argument2, VOID *Argument3) { return EFI_SUCCESS; }

UINT64 EFIAPI ReturnSuccess(VOID *Context) { return EFI_SUCCESS; }

// A linear walk that stops at the first entry with this id, so a second entry for the same id is
// never reached. Index 0 can stand for an absent id because the smallest possible First is 2: an
// id at word 0 and its runner at word 1. In gHookTable, HOOK_CHECK_POST_PASSWORD sits at word 8,
// after an id, a runner and six handlers, and yields First 10 and Last 11.
UINTN FindHookListInTable(const UINT64 *Table, HOOK_ID Id, UINTN *First, UINTN *Last) {
  UINTN FirstIndex = 0;
  UINTN LastIndex = 0;
  if (Table != nullptr) {
    // Walk from id word to id word; the words after an id are its runner and its handlers.
    UINTN Position = 0;
    while (Table[Position] != 0 && IsIdWord(Table[Position])) {
      UINTN Next = Position + 1;
      // The runner is skipped without an id test, so an entry needs a runner word even when its
      // list is empty; otherwise the next id would be swallowed as the runner. A 0 here is not
      // stepped over, which keeps the walk from passing the end of the table.
      if (Table[Next] != 0) {
        Next++;  // The runner word.
      }
      while (Table[Next] != 0 && !IsIdWord(Table[Next])) {
        Next++;
      }
      if (Table[Position] == Id) {
        FirstIndex = Position + 2;
        // With a runner but no handlers, Next is Position + 2, so Last is Position + 1, one below
        // First, and the runners' loops make no turn.
        LastIndex = Next - 1;
        break;
      }
      Position = Next;
    }
  }
  if (First != nullptr) {
    *First = FirstIndex;
  }
  if (Last != nullptr) {
    *Last = LastIndex;
  }
  return FirstIndex;
}

UINTN FindHookList(HOOK_ID Id, UINTN *First, UINTN *Last) {
  return FindHookListInTable(gHookTable, Id, First, Last);
}

VOID RunHookInTable(const UINT64 *Table, HOOK_ID Id, HOOK_HANDLER Default) {
  UINTN First = 0;
  UINTN Last = 0;
  if (FindHookListInTable(Table, Id, &First, &Last) == 0) {
    if (Default != nullptr) {
      Default();
    }
    return;
  }
  // The lookup ends a list at a 0 word, so no handler in this range is null and the calls need no
  // test.
  for (UINTN Index = First; Index <= Last; Index++) {
    HandlerAt<HOOK_HANDLER>(Table, Index)();
  }
}

VOID RunHookWithArgsInTable(const UINT64 *Table, HOOK_ID Id, HOOK_ARGS_HANDLER Default, VOID *Argument1,
                            VOID *Argument2) {
  UINTN First = 0;
  UINTN Last = 0;
  if (FindHookListInTable(Table, Id, &First, &Last) == 0) {
    if (Default != nullptr) {
      Default(Argument1, Argument2);
    }
    return;
  }
  for (UINTN Index = First; Index <= Last; Index++) {
    HandlerAt<HOOK_ARGS_HANDLER>(Table, Index)(Argument1, Argument2);
  }
}

UINT64 RunHookWithContextInTable(const UINT64 *Table, HOOK_ID Id, HOOK_CONTEXT_HANDLER Default, VOID *Context) {
  UINTN First = 0;
  UINTN Last = 0;
  if (FindHookListInTable(Table, Id, &First, &Last) == 0) {
    return Default != nullptr ? Default(Context) : 0;
  }
  UINT64 Result = 0;
  for (UINTN Index = First; Index <= Last; Index++) {
    // Each call overwrites Result, so table order decides whose answer is returned; earlier
    // handlers count only for their side effects.
    Result = HandlerAt<HOOK_CONTEXT_HANDLER>(Table, Index)(Context);
  }
  return Result;
}

UINT8 RunCheckPostPasswordHookInTable(const UINT64 *Table, HOOK_PASSWORD_HANDLER Default) {
  UINTN First = 0;
  UINTN Last = 0;
  if (FindHookListInTable(Table, HOOK_CHECK_POST_PASSWORD, &First, &Last) == 0) {
    return Default != nullptr ? static_cast<UINT8>(Default()) : 0;
  }
  UINT8 Result = 0;
  for (UINTN Index = First; Index <= Last; Index++) {
    // Every handler runs, even after one has returned a nonzero value. The cast drops all but the
    // low byte first: results 0x101 and 0x02 give 0x03, and 0x100 counts as 0.
    Result |= static_cast<UINT8>(HandlerAt<HOOK_PASSWORD_HANDLER>(Table, Index)());
  }
  return Result;
}

KEY_ACTION RunMapKeyHookInTable(const UINT64 *Table, const KEY_RECORD *Key, HOOK_MAP_KEY_HANDLER Default) {
  // Returns before the lookup, so neither a handler nor the default runs for a null key.
  if (Key == nullptr) {
    return KEY_ACTION_NONE;
  }
  KEY_RECORD Copy;
  UINTN First = 0;
  UINTN Last = 0;
  if (FindHookListInTable(Table, HOOK_MAP_KEY, &First, &Last) == 0) {
    if (Default == nullptr) {
      return KEY_ACTION_NONE;
    }
    CopyMem(&Copy, Key, sizeof(Copy));
    return Default(&Copy);
  }
  KEY_ACTION Result = KEY_ACTION_NONE;
  for (UINTN Index = First; Index <= Last; Index++) {
    // A fresh copy for every handler: no handler sees another's changes.
    CopyMem(&Copy, Key, sizeof(Copy));
    Result = HandlerAt<HOOK_MAP_KEY_HANDLER>(Table, Index)(&Copy);
  }
  return Result;
}

UINT64 RunGetColorsHookInTable(const UINT64 *Table, UINT8 *Colors[15], HOOK_GET_COLORS_HANDLER Default) {
  // A null Colors leaves 15 null pointers, and the handlers are still called. Only the pointers
  // are copied, so a handler that writes through them reaches the caller's bytes.
  UINT8 *Places[15] = {};
  if (Colors != nullptr) {
    for (UINTN Index = 0; Index < ARRAY_SIZE(Places); Index++) {
      Places[Index] = Colors[Index];
    }
  }
  UINTN First = 0;
  UINTN Last = 0;
  HOOK_GET_COLORS_HANDLER Handler = Default;
  UINT64 Result = 0;
  bool Found = FindHookListInTable(Table, HOOK_GET_COLORS, &First, &Last) != 0;
  if (!Found) {
    // These are not table indexes. The range 1 to 1 makes the loop below call the default once; 1
    // to 0 skips the loop when there is no default and leaves Result at 0.
    First = 1;
    Last = Default != nullptr ? 1 : 0;
  }
  for (UINTN Index = First; Index <= Last; Index++) {
    if (Found) {
      Handler = HandlerAt<HOOK_GET_COLORS_HANDLER>(Table, Index);
    }
    Result = Handler(Places[0], Places[1], Places[2], Places[3], Places[4], Places[5], Places[6], Places[7],
                     Places[8], Places[9], Places[10], Places[11], Places[12], Places[13], Places[14]);
  }
  return Result;
}

KEY_ACTION RunMapMouseActionHookInTable(const UINT64 *Table, POINTER_EVENT_RECORD *Event,
                                        HOOK_MAP_MOUSE_HANDLER Default) {
  UINTN First = 0;
  UINTN Last = 0;
  bool Found = FindHookListInTable(Table, HOOK_MAP_MOUSE_ACTION, &First, &Last) != 0;
  if (!Found) {
    First = 1;
    Last = Default != nullptr ? 1 : 0;
  }
  // Every handler gets the caller's record itself.
  KEY_ACTION Result = KEY_ACTION_NONE;
  for (UINTN Index = First; Index <= Last; Index++) {
    HOOK_MAP_MOUSE_HANDLER Handler = Found ? HandlerAt<HOOK_MAP_MOUSE_HANDLER>(Table, Index) : Default;
    Result = Handler(Event);
  }
  return Result;
}

VOID RunHook(HOOK_ID Id, HOOK_HANDLER Default) { RunHookInTable(gHookTable, Id, Default); }

VOID RunHookWithArgs(HOOK_ID Id, HOOK_ARGS_HANDLER Default, VOID *Argument1, VOID *Argument2) {
  RunHookWithArgsInTable(gHookTable, Id, Default, Argument1, Argument2);
}

UINT64 RunHookWithContext(HOOK_ID Id, HOOK_CONTEXT_HANDLER Default, VOID *Context) {
  return RunHookWithContextInTable(gHookTable, Id, Default, Context);
}

// gHookTable lists this id, so its two handlers run here and CheckPostPassword does not; it would
// take over only if the whole entry were removed.
UINT8 RunCheckPostPasswordHook(VOID) { return RunCheckPostPasswordHookInTable(gHookTable, &CheckPostPassword); }

KEY_ACTION RunMapKeyHook(const KEY_RECORD *Key) { return RunMapKeyHookInTable(gHookTable, Key, &MapKeyToAction); }

UINT64 RunGetColorsHook(UINT8 *Colors[15]) { return RunGetColorsHookInTable(gHookTable, Colors, &GetDefaultColors); }

KEY_ACTION RunMapMouseActionHook(POINTER_EVENT_RECORD *Event) {
  return RunMapMouseActionHookInTable(gHookTable, Event, &MapMouseActionDefault);
}
