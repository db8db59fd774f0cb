// The text-mode setup front end: the application with one page object per page of the page
// table, each page's six frames (title, tab line, control list, help, key legend, bottom line),
// the engine's hot keys and the clickable screen areas, the frames' handlers of the control
// callback records, and the loop that runs it over a loaded session.
#include "engine/text/TextApplication.h"

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/Keys.h"
#include "engine/SetupData.h"
#include "engine/cache/VariableCache.h"
#include "engine/forms/PageChanges.h"
#include "engine/forms/RecordAccess.h"
#include "engine/formsets/DynamicFormsets.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrExpression.h"
#include "engine/ifr/IfrTables.h"
#include "engine/seams/BootSeam.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/session/SaveActions.h"
#include "engine/text/ControlClasses.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/PasswordHash.h"
#include "engine/text/StatementControls.h"
#include "engine/text/TextPopups.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/SimpleTextOut.h"

// The six zeros at the end do not reach a frame: FrameInitialize overwrites Extra in the frame's
// own copy.
#define LAYOUT_ROW(Type, W, H, Top, Left, Fg, Bg) {Type, 1, W, H, Top, Left, Fg, Bg, {0, 0, 0, 0, 0, 0}}

// Each row is type, width, height, top, left, foreground and background, with zero-based cells.
// PageInitialize makes one frame per row. The control list covers columns 1 to 51, and column 52
// is left free because DrawScrollBar draws at left plus width.
const FRAME_LAYOUT_ENTRY gFrameLayout80x24[PAGE_FRAME_COUNT] = {
    LAYOUT_ROW(FRAME_TYPE_TITLE, 80, 1, 0, 0, 0x0F, 0x10),
    LAYOUT_ROW(FRAME_TYPE_TAB_LINE, 80, 1, 1, 0, 0x07, 0x10),
    LAYOUT_ROW(FRAME_TYPE_CONTROL_LIST, 51, 20, 3, 1, 0x01, 0x70),
    LAYOUT_ROW(FRAME_TYPE_HELP, 25, 9, 3, 54, 0x01, 0x70),
    LAYOUT_ROW(FRAME_TYPE_KEY_LEGEND, 25, 9, 13, 54, 0x01, 0x70),
    LAYOUT_ROW(FRAME_TYPE_BOTTOM_LINE, 80, 1, 23, 0, 0x07, 0x10),
};

// Used when the console has 100 columns. The same gap is kept here: the list ends at column 64,
// the scroll bar takes 65 and the help starts at 67.
const FRAME_LAYOUT_ENTRY gFrameLayout100x31[PAGE_FRAME_COUNT] = {
    LAYOUT_ROW(FRAME_TYPE_TITLE, 100, 1, 0, 0, 0x0F, 0x10),
    LAYOUT_ROW(FRAME_TYPE_TAB_LINE, 100, 1, 1, 0, 0x07, 0x10),
    LAYOUT_ROW(FRAME_TYPE_CONTROL_LIST, 64, 26, 3, 1, 0x01, 0x70),
    LAYOUT_ROW(FRAME_TYPE_HELP, 32, 11, 3, 67, 0x01, 0x70),
    LAYOUT_ROW(FRAME_TYPE_KEY_LEGEND, 32, 13, 16, 67, 0x01, 0x70),
    LAYOUT_ROW(FRAME_TYPE_BOTTOM_LINE, 100, 1, 30, 0, 0x07, 0x10),
};

const FRAME_LAYOUT_ENTRY *gFrameLayout = gFrameLayout80x24;

// Rows 0 to 2 belong to the 100-column layout and rows 3 to 5 to the 80-column one;
// ApplicationHandleAction picks the group by position, so the order matters. The numbers are left,
// top, right and bottom, all inclusive, and must follow the frame layouts. A row without a handler
// still swallows its click.
const CLICK_AREA_ROW gClickAreaTable[APPLICATION_CLICK_AREA_COUNT] = {
    {1, 3, 65, 29, OnMainAreaClick, 0},  {67, 3, 99, 14, nullptr, 0},  {67, 16, 99, 29, OnLegendClick, 0},
    {1, 3, 52, 21, OnMainAreaClick, 0},  {54, 3, 78, 11, nullptr, 0},  {54, 13, 78, 21, OnLegendClick, 0},
    {0, 0, 0, 0, nullptr, 0},
};

// String ids of the engine's package.
#define STRING_ID_KEY_LEGEND 151
#define STRING_ID_NO_HELP 75

namespace {

const UINT64 kEngineStrings = ~0ULL;

// The root page's action buttons: prompt and help ids.
const UINT16 kRootButtons[6][2] = {{34, 35}, {37, 38}, {40, 41}, {48, 153}, {43, 44}, {50, 154}};

// Per-button action-button opcodes and records (prompt at byte 2, help at byte 4).
UINT8 gRootButtonOpcodes[6][6];
// Static like the opcodes, because each record points to its opcode bytes, which have to stay
// readable after FillPageFrame returns.
CONTROL_INFO gRootButtonRecords[6];
// The SUBTITLE-shaped opcodes and records of the label frames, one per frame type.
UINT8 gLabelOpcodes[PAGE_FRAME_COUNT][7];
// Opcodes and records are shared by the pages: one page's title, help or legend text overwrites
// another's, so PageDraw sets these texts again before it draws.
CONTROL_INFO gLabelRecords[PAGE_FRAME_COUNT];
CONTROL_INFO gTabStripRecord;


PAGE_OBJECT *CurrentPage(APPLICATION_OBJECT *App) { return App == nullptr ? nullptr : ApplicationPage(App->CurrentPage); }

BOOLEAN IsConditionShown(VOID *Control) {
  UINT8 Condition = ControlConditionOf(Control);
  return Condition == 0 || Condition == 3;
}

// Asks by giving the focus and taking it away again, so even the selected control ends up
// unfocused. FrameDraw gives the focus back to the selection through AcceptsFocusKeep.
BOOLEAN AcceptsFocus(VOID *Control) {
  if (Control == nullptr) {
    return FALSE;
  }
  if (ControlMethodsOf(Control)->SetFocus(Control, TRUE) != EFI_SUCCESS) {
    return FALSE;
  }
  (VOID) ControlMethodsOf(Control)->SetFocus(Control, FALSE);  // Only asked.
  return TRUE;
}

// Whether a control (already selected) still takes the focus; it keeps it when it does.
BOOLEAN AcceptsFocusKeep(VOID *Control) { return ControlMethodsOf(Control)->SetFocus(Control, TRUE) == EFI_SUCCESS; }

// Index -1 leaves nothing selected. Other values are not checked and must be below ControlCount.
// The old control loses its focus before the new one gains it, so the two are not focused at once.
VOID SelectControl(FRAME_OBJECT *Frame, INT32 Index) {
  if (Frame->SelectedControl >= 0 && static_cast<UINT32>(Frame->SelectedControl) < Frame->ControlCount) {
    VOID *Old = Frame->Controls[Frame->SelectedControl];
    (VOID) ControlMethodsOf(Old)->SetFocus(Old, FALSE);  // Losing the focus always succeeds.
  }
  Frame->SelectedControl = Index;
  if (Index >= 0) {
    VOID *New = Frame->Controls[Index];
    (VOID) ControlMethodsOf(New)->SetFocus(New, TRUE);  // Only focusable controls are chosen.
  }
}

INT32 FirstFocusable(FRAME_OBJECT *Frame, UINT32 From) {
  for (UINT32 Index = From; Index < Frame->ControlCount; Index++) {
    if (IsConditionShown(Frame->Controls[Index]) && AcceptsFocus(Frame->Controls[Index])) {
      return static_cast<INT32>(Index);
    }
  }
  return -1;
}

// Makes NewPage current and asks for a redraw of Level.
VOID ShowPage(APPLICATION_OBJECT *App, UINT32 NewPage, UINT32 Level) {
  // Records no history. PageHandleAction sees the changed CurrentPage after the action and records
  // it, and GoBackOrExit does so for itself.
  App->CurrentPage = NewPage;
  App->Redraw = 1;
  App->RedrawLevel = Level;
}

}  // namespace

VOID *gEngineApplication = nullptr;

//
// Layout.
//
EFI_STATUS InitTextScreenLayout(VOID) {
  // The mode is set before gMaxColumns is tested. The 80-column values are the default for other
  // widths, and they are set even when the mode could not be.
  EFI_STATUS Status = SetConsoleTextMode();
  gControlIndent = 2;
  gValueColumn = 24;
  gPromptMargin = 2;
  gFrameLayout = gFrameLayout80x24;
  if (gMaxColumns == 100) {
    gFrameLayout = gFrameLayout100x31;
    gValueColumn = 37;
  }
  return Status;
}

//
// Hot keys and click areas.
//
namespace {

// The table handler a hot-key object runs.
struct HOT_KEY_BINDING {
  // Must stay the first member: the same pointer is used as a HOT_KEY_OBJECT, as a BASE_OBJECT and
  // as the whole binding.
  HOT_KEY_OBJECT Object;
  HOT_KEY_HANDLER Handler;
};

VOID EFIAPI RunHotKeyHandler(VOID *Context, VOID *Object, VOID *Record) {
  auto *Binding = static_cast<HOT_KEY_BINDING *>(Object);
  // The table's handlers get no arguments from here. A row without a handler does nothing, yet its
  // key is still consumed by HotKeyHandleAction.
  if (Binding->Handler != nullptr) {
    (VOID) Binding->Handler(nullptr, nullptr, nullptr);  // The table's handlers report nothing.
  }
}

// Allocates the whole binding, not just the HOT_KEY_OBJECT, so that HotKeyInitialize has room for
// the handler.
EFI_STATUS EFIAPI HotKeyCreate(VOID **Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Object = AllocateZeroPool(sizeof(HOT_KEY_BINDING));
  if (*Object == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  static_cast<BASE_OBJECT *>(*Object)->Methods = &gHotKeyMethods;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HotKeyDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object != nullptr && FreeObject) {
    FreePool(Object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HotKeyInitialize(VOID *Object, VOID *Data) {
  auto *Binding = static_cast<HOT_KEY_BINDING *>(Object);
  const auto *Row = static_cast<const HOT_KEY_ENTRY *>(Data);
  if (Binding == nullptr || Row == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Binding->Object.ScanCode = Row->ScanCode;
  Binding->Object.UnicodeChar = Row->UnicodeChar;
  Binding->Object.ShiftState = Row->ShiftState;
  Binding->Handler = Row->Handler;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HotKeyHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  auto *Key = static_cast<HOT_KEY_OBJECT *>(Object);
  if (Action == nullptr || Action->Kind != ACTION_KIND_KEY) {
    return EFI_UNSUPPORTED;
  }
  const KEY_RECORD *Record = ActionKey(Action);
  // Scan code, character and shift state must all match. EFI_UNSUPPORTED tells
  // ApplicationHandleAction to try the next key.
  if (Record->ScanCode != Key->ScanCode || Record->UnicodeChar != Key->UnicodeChar ||
      !MatchShiftState(Record->ShiftState, Key->ShiftState)) {
    return EFI_UNSUPPORTED;
  }
  // The callback runs before ClearAction because Record points into the action.
  if (Key->Base.Callback != nullptr) {
    Key->Base.Callback(Key->Base.CallbackContext, Object, const_cast<KEY_RECORD *>(Record));
  }
  (VOID) Action->Methods->ClearAction(Action);  // Always success.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ClickAreaCreate(VOID **Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Object = AllocateZeroPool(sizeof(CLICK_AREA_OBJECT));
  if (*Object == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  static_cast<BASE_OBJECT *>(*Object)->Methods = &gClickAreaMethods;
  return EFI_SUCCESS;
}

// The row's handler is not taken here; ApplicationInitialize passes it through SetCallback.
EFI_STATUS EFIAPI ClickAreaInitialize(VOID *Object, VOID *Data) {
  auto *Area = static_cast<CLICK_AREA_OBJECT *>(Object);
  const auto *Row = static_cast<const CLICK_AREA_ROW *>(Data);
  if (Area == nullptr || Row == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Area->Left = Row->Left;
  Area->Top = Row->Top;
  Area->Right = Row->Right;
  Area->Bottom = Row->Bottom;
  Area->Flag = Row->Flag;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ClickAreaHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  auto *Area = static_cast<CLICK_AREA_OBJECT *>(Object);
  APPLICATION_OBJECT *App = EngineApplication();
  // CurrentPage gives null for a null App, so IsModalPage is reached only with a valid
  // application. On a modal page the areas do not react.
  if (Action == nullptr || Action->Kind != ACTION_KIND_POINTER || CurrentPage(App) == nullptr ||
      IsModalPage(App->CurrentPage)) {
    return EFI_UNSUPPORTED;
  }
  const POINTER_EVENT_RECORD *Pointer = ActionPointer(Action);
  // Both edges count: the area {54, 13, 78, 21} still takes row 21 and column 78.
  if (Pointer->Row < Area->Top || Pointer->Row > Area->Bottom || Pointer->Column < Area->Left ||
      Pointer->Column > Area->Right) {
    return EFI_UNSUPPORTED;
  }
  // Without a callback the click is cleared all the same, so a click on the help area goes no
  // further.
  if (Area->Base.Callback != nullptr) {
    Area->Base.Callback(Area->Base.CallbackContext, Object, Action);
  }
  (VOID) Action->Methods->ClearAction(Action);  // Always success.
  return EFI_SUCCESS;
}

}  // namespace

HOT_KEY_METHODS gHotKeyMethods = {HotKeyCreate, HotKeyDestroy, HotKeyInitialize, DrawReturnSuccess,
                                  HotKeyHandleAction, BaseObjectSetCallback};
CLICK_AREA_METHODS gClickAreaMethods = {ClickAreaCreate, HotKeyDestroy, ClickAreaInitialize, DrawReturnSuccess,
                                        ClickAreaHandleAction, BaseObjectSetCallback};

VOID EFIAPI OnMainAreaClick(VOID *Context, VOID *Object, VOID *Record) {
  auto *App = static_cast<APPLICATION_OBJECT *>(Context);
  auto *Action = static_cast<ACTION_OBJECT *>(Record);
  // Button codes other than 1 are ignored. What ExitWithoutSaving returns becomes the quit flag,
  // so a result of 0 keeps the application running.
  if (App == nullptr || Action == nullptr || ActionPointer(Action)->ButtonCode != 1) {
    return;
  }
  App->Quit = ExitWithoutSaving();
}

VOID EFIAPI OnLegendClick(VOID *Context, VOID *Object, VOID *Record) {
  auto *App = static_cast<APPLICATION_OBJECT *>(Context);
  auto *Area = static_cast<CLICK_AREA_OBJECT *>(Object);
  auto *Action = static_cast<ACTION_OBJECT *>(Record);
  if (App == nullptr || Area == nullptr || Action == nullptr) {
    return;
  }
  POINTER_EVENT_RECORD *Pointer = ActionPointer(Action);
  KEY_ACTION Mapped = RunMapMouseActionHook(Pointer);
  if (Mapped != KEY_ACTION_POINTER_ACTION && Mapped != KEY_ACTION_ENTER) {
    return;
  }
  UINT32 Line = Pointer->Row - Area->Top;
  // Help, discard and load defaults are switched off on page 0; save and back still work there.
  if (Line >= 4 && Line <= 6 && App->CurrentPage == 0) {
    return;
  }
  switch (Line) {
    case 4:
      (VOID) ShowEngineMessageBox(&gGeneralHelpBox, 0x11);  // Ok only.
      break;
    case 5:
      (VOID) DiscardSetupChanges(1);  // Declined or failed: the values stay as they are.
      break;
    case 6:
      // The load asks for the confirmation itself and loads nothing when it is declined.
      RunLoadDefaultsHook(gStdDefaultsCache, const_cast<MESSAGE_BOX_TEXT *>(&gLoadOptimizedDefaultsBox));
      break;
    case 7:
      // A box result other than 0 skips the save. Both the answer and the save must succeed before
      // gSetupSaved is set and the application ends.
      if (ShowEngineMessageBox(&gSaveAndExitBox, 3) == 0 && SaveSetupChanges(nullptr)) {
        gSetupSaved = 1;
        App->Quit = 1;
      } else {
        App->Quit = 0;
      }
      break;
    case 8:
      (VOID) GoBackOrExit(App);  // A page without history stays.
      break;
    default:
      break;
  }
}

//
// Application.
//
EFI_STATUS EFIAPI ApplicationCreate(VOID **Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *App = static_cast<APPLICATION_OBJECT *>(AllocateZeroPool(sizeof(APPLICATION_OBJECT)));
  if (App == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  App->Base.Methods = &gApplicationMethods;
  App->Redraw = 1;
  *Object = App;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ApplicationDestroy(VOID *Object, BOOLEAN FreeObject) {
  auto *App = static_cast<APPLICATION_OBJECT *>(Object);
  if (App == nullptr) {
    return EFI_SUCCESS;
  }
  // Also cleans up after an ApplicationInitialize that stopped halfway: the counts cover only
  // entries that were reached, and null pages are skipped.
  for (UINT32 Index = 0; Index < App->PageCount; Index++) {
    if (App->Pages[Index] != nullptr) {
      (VOID) gPageMethods.Destroy(App->Pages[Index], TRUE);  // Always success.
    }
  }
  FreePoolAndClear(&App->Pages);
  App->PageCount = 0;
  for (UINT32 Index = 0; Index < App->HotKeyCount; Index++) {
    (VOID) BaseMethodsOf(App->HotKeys[Index])->Destroy(App->HotKeys[Index], TRUE);  // Always success.
  }
  FreePoolAndClear(&App->HotKeys);
  for (UINT32 Index = 0; Index < App->ClickAreaCount; Index++) {
    (VOID) BaseMethodsOf(App->ClickAreas[Index])->Destroy(App->ClickAreas[Index], TRUE);  // Always success.
  }
  FreePoolAndClear(&App->ClickAreas);
  if (App->Action != nullptr) {
    // gActionObject may be another name for this action; it is cleared first so that it does not
    // point to freed memory.
    if (gActionObject == App->Action) {
      gActionObject = nullptr;
    }
    (VOID) App->Action->Methods->Destroy(App->Action, TRUE);  // Always success.
    App->Action = nullptr;
  }
  if (FreeObject) {
    FreePool(App);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ApplicationInitialize(VOID *Object, VOID *Data) {
  auto *App = static_cast<APPLICATION_OBJECT *>(Object);
  if (App == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A failure from here on leaves a partly built application behind; StartTextApplication then
  // tears it down through StopTextApplication.
  EFI_STATUS Status = gActionMethods.Create(&App->Action);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 PageCount = SessionPageCount();
  if (PageCount == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The page array is sized once by the real page count; AddPage fills it in order.
  App->Pages = static_cast<PAGE_OBJECT **>(AllocateZeroPool(PageCount * sizeof(PAGE_OBJECT *)));
  if (App->Pages == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  App->PageCount = 0;
  for (UINT32 Index = 0; Index < PageCount; Index++) {
    // Follows the page being built, so code that asks for the current page during AddPage gets
    // this index. It goes back to 0 after the loop.
    App->CurrentPage = Index;
    const PAGE_INFO *Page = SessionPage(Index);
    // Slot numbers must equal page indexes, because goto and tab records use a page index as
    // Target. That is why an unreadable page still takes up a slot.
    if (Page == nullptr) {
      App->PageCount++;  // A page that cannot be read keeps its null entry.
      continue;
    }
    (VOID) gApplicationMethods.AddPage(App, Page);  // A page that cannot be built stays null.
  }
  App->CurrentPage = 0;
  App->HotKeys = static_cast<VOID **>(AllocateZeroPool(APPLICATION_HOT_KEY_COUNT * sizeof(VOID *)));
  App->ClickAreas = static_cast<VOID **>(AllocateZeroPool(APPLICATION_CLICK_AREA_COUNT * sizeof(VOID *)));
  if (App->HotKeys == nullptr || App->ClickAreas == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 Index = 0; Index < APPLICATION_HOT_KEY_COUNT; Index++) {
    VOID *Key = nullptr;
    Status = gHotKeyMethods.Create(&Key);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // Counted as soon as it exists, so ApplicationDestroy frees exactly the keys that were made.
    App->HotKeys[App->HotKeyCount++] = Key;
    (VOID) gHotKeyMethods.Initialize(Key, const_cast<HOT_KEY_ENTRY *>(&gHotKeyTable[Index]));  // A row always fits.
    (VOID) gHotKeyMethods.SetCallback(Key, App, RunHotKeyHandler, nullptr);  // Always success.
  }
  for (UINT32 Index = 0; Index < APPLICATION_CLICK_AREA_COUNT; Index++) {
    VOID *Area = nullptr;
    Status = gClickAreaMethods.Create(&Area);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    App->ClickAreas[App->ClickAreaCount++] = Area;
    (VOID) gClickAreaMethods.Initialize(Area, const_cast<CLICK_AREA_ROW *>(&gClickAreaTable[Index]));  // Always fits.
    (VOID) gClickAreaMethods.SetCallback(Area, App, gClickAreaTable[Index].Handler, nullptr);  // Always success.
  }
  return EFI_SUCCESS;
}

namespace {

// After queued package changes were applied: the page objects copied records and opcodes of the
// old page table (a removed formset's package is gone), so every page is built again from the
// new table. The current page stays the one with the same handle and form id, if it is left.
VOID RebuildApplicationPages(APPLICATION_OBJECT *App) {
  // Copied out before the pages are destroyed, since the page record goes with its page. A handle
  // of 0 means there is nothing to look for.
  UINT64 CurrentHandle = 0;
  UINT32 CurrentForm = 0;
  if (App->CurrentPage < App->PageCount && App->Pages[App->CurrentPage] != nullptr) {
    CurrentHandle = PageInfoOf(App->Pages[App->CurrentPage])->HiiHandle;
    CurrentForm = PageInfoOf(App->Pages[App->CurrentPage])->FormId;
  }
  for (UINT32 Index = 0; Index < App->PageCount; Index++) {
    if (App->Pages[Index] != nullptr) {
      (VOID) gPageMethods.Destroy(App->Pages[Index], TRUE);  // Always success.
    }
  }
  FreePoolAndClear(&App->Pages);
  App->PageCount = 0;
  UINT32 PageCount = SessionPageCount();
  App->Pages = PageCount != 0 ? static_cast<PAGE_OBJECT **>(AllocateZeroPool(PageCount * sizeof(PAGE_OBJECT *)))
                              : nullptr;
  UINT32 NewCurrent = 0;
  for (UINT32 Index = 0; App->Pages != nullptr && Index < PageCount; Index++) {
    App->CurrentPage = Index;
    const PAGE_INFO *Page = SessionPage(Index);
    if (Page == nullptr) {
      App->PageCount++;
      continue;
    }
    (VOID) gApplicationMethods.AddPage(App, Page);  // A page that cannot be built stays null.
    // A removed page finds no match and NewCurrent stays 0. The match is by handle and form id
    // because the page index can shift when formsets come or go.
    if (CurrentHandle != 0 && Page->HiiHandle == CurrentHandle && Page->FormId == CurrentForm) {
      NewCurrent = Index;
    }
  }
  App->CurrentPage = NewCurrent;
  App->Redraw = 1;
  App->RedrawLevel = 2;
}

}  // namespace

EFI_STATUS EFIAPI AddPage(VOID *Application, const PAGE_INFO *Page) {
  auto *App = static_cast<APPLICATION_OBJECT *>(Application);
  if (App == nullptr || Page == nullptr || App->Pages == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The slot is taken before anything can fail, so later pages keep their indexes. Room is the
  // caller's duty: both callers size Pages by SessionPageCount and add one page per entry.
  UINT32 Slot = App->PageCount++;
  App->Pages[Slot] = nullptr;
  // A page without a handle is no error; it keeps its null slot and has no object.
  if (Page->HiiHandle == 0) {
    return EFI_SUCCESS;
  }
  VOID *Object = nullptr;
  EFI_STATUS Status = gPageMethods.Create(&Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gPageMethods.Initialize(Object, const_cast<PAGE_INFO *>(Page));
  if (EFI_ERROR(Status)) {
    (VOID) gPageMethods.Destroy(Object, TRUE);  // Always success.
    return Status;
  }
  App->Pages[Slot] = static_cast<PAGE_OBJECT *>(Object);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ApplicationHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  auto *App = static_cast<APPLICATION_OBJECT *>(Object);
  if (App == nullptr || Action == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Hot keys go before the click areas, and the first object that takes the action ends the
  // search. RunTextTurn comes here only when the page has not handled the action.
  for (UINT32 Index = 0; Index < App->HotKeyCount; Index++) {
    if (BaseMethodsOf(App->HotKeys[Index])->HandleAction(App->HotKeys[Index], Action) == EFI_SUCCESS) {
      return EFI_SUCCESS;
    }
  }
  // On an 80-column screen areas 3, 4 and 5 are asked, with 100 columns areas 0, 1 and 2.
  UINT32 First = gMaxColumns == 100 ? 0 : 3;
  for (UINT32 Index = First; Index < First + 3 && Index < App->ClickAreaCount; Index++) {
    if (BaseMethodsOf(App->ClickAreas[Index])->HandleAction(App->ClickAreas[Index], Action) == EFI_SUCCESS) {
      return EFI_SUCCESS;
    }
  }
  if (Action->Kind == ACTION_KIND_KEY) {
    const KEY_RECORD *Key = ActionKey(Action);
    if ((Key->ScanCode != 0 || Key->UnicodeChar != 0) && Key->EfiKey != 31 && Key->EfiKey != 103 && Key->EfiKey != 85) {
      return EFI_UNSUPPORTED;
    }
  }
  return EFI_SUCCESS;
}

APPLICATION_METHODS gApplicationMethods = {
    {ApplicationCreate, ApplicationDestroy, ApplicationInitialize, DrawReturnSuccess, ApplicationHandleAction,
     BaseObjectSetCallback},
    AddPage,
};

//
// Page.
//
EFI_STATUS EFIAPI PageCreate(VOID **Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Page = static_cast<PAGE_OBJECT *>(AllocateZeroPool(sizeof(PAGE_OBJECT)));
  if (Page == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Page->Base.Methods = &gPageMethods;
  *Object = Page;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PageDestroy(VOID *Object, BOOLEAN FreeObject) {
  auto *Page = static_cast<PAGE_OBJECT *>(Object);
  if (Page == nullptr) {
    return EFI_SUCCESS;
  }
  // Frames is null when PageInitialize ran out of memory, and FrameCount covers only the frames
  // made before a failure.
  if (Page->Frames != nullptr) {
    for (UINT32 Index = 0; Index < Page->FrameCount; Index++) {
      if (Page->Frames[Index] != nullptr) {
        (VOID) gFrameMethods.Base.Destroy(Page->Frames[Index], TRUE);  // Always success.
      }
    }
  }
  FreePoolAndClear(&Page->Frames);
  Page->FrameCount = 0;
  if (FreeObject) {
    FreePool(Page);
  }
  return EFI_SUCCESS;
}

namespace {

// A label filling a frame, made from a SUBTITLE-shaped opcode with the string id.
EFI_STATUS AddFrameLabel(FRAME_OBJECT *Frame, UINT64 HiiHandle, EFI_STRING_ID StringId) {
  UINT32 Type = Frame->Layout.FrameType;
  UINT8 *Opcode = gLabelOpcodes[Type];
  Opcode[0] = EFI_IFR_SUBTITLE_OP;
  // A subtitle opcode is 7 bytes long: header, prompt id, help id and flags. Only the prompt is
  // filled in, low byte first: id 300 (0x012C) becomes 0x2C, 0x01.
  Opcode[1] = 7;
  Opcode[2] = static_cast<UINT8>(StringId);
  Opcode[3] = static_cast<UINT8>(StringId >> 8);
  CONTROL_INFO *Record = &gLabelRecords[Type];
  ZeroMem(Record, sizeof(*Record));
  Record->HiiHandle = HiiHandle;
  Record->ControlType = CONTROL_TYPE_LABEL;
  Record->ControlFlags = CONTROL_FLAG_USABLE;
  Record->PageIndex = Frame->PageIndex;
  Record->Opcode = Opcode;
  return gFrameMethods.AddControl(Frame, Record);
}

VOID SetLabelText(FRAME_OBJECT *Frame, UINT64 HiiHandle, EFI_STRING_ID StringId) {
  // PageFrameOfType gives null for a frame the page does not have, and a frame whose label could
  // not be made has no controls.
  if (Frame == nullptr || Frame->ControlCount == 0) {
    return;
  }
  CONTROL_INFO *Info = ControlDataOf(Frame->Controls[0]);
  Info->HiiHandle = HiiHandle;
  // The label keeps a pointer to the shared opcode: a copy of its own would outlive the page.
  UINT8 *Opcode = gLabelOpcodes[Frame->Layout.FrameType];
  Info->Opcode = Opcode;
  Opcode[0] = EFI_IFR_SUBTITLE_OP;
  Opcode[1] = 7;
  Opcode[2] = static_cast<UINT8>(StringId);
  Opcode[3] = static_cast<UINT8>(StringId >> 8);
}

FRAME_OBJECT *PageFrameOfType(PAGE_OBJECT *Page, UINT32 Type) {
  for (UINT32 Index = 0; Page != nullptr && Index < Page->FrameCount; Index++) {
    if (Page->Frames[Index] != nullptr && Page->Frames[Index]->Layout.FrameType == Type) {
      return Page->Frames[Index];
    }
  }
  return nullptr;
}

}  // namespace

namespace {
EFI_STATUS FillPageFrame(FRAME_OBJECT *Frame, const PAGE_INFO *Info);
}  // namespace

EFI_STATUS EFIAPI PageInitialize(VOID *Object, VOID *Data) {
  auto *Page = static_cast<PAGE_OBJECT *>(Object);
  const auto *Info = static_cast<const PAGE_INFO *>(Data);
  if (Page == nullptr || Info == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A parsed record with fewer than two controls is shorter than the 40 bytes copied.
  UINTN CopySize = sizeof(PAGE_INFO) + 4 * (Info->ControlCount < 2 ? Info->ControlCount : 2);
  // The record copy holds two control entries at most; with one control, sizeof(PAGE_INFO) + 4
  // bytes are copied and the rest stays zero. The full control list must therefore be read from
  // Info, which is what FillPageFrame gets.
  ZeroMem(Page->PageInfo, sizeof(Page->PageInfo));
  CopyMem(Page->PageInfo, Info, CopySize);
  Page->Frames = static_cast<FRAME_OBJECT **>(AllocateZeroPool(PAGE_FRAME_COUNT * sizeof(FRAME_OBJECT *)));
  if (Page->Frames == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 Index = 0; Index < PAGE_FRAME_COUNT; Index++) {
    VOID *FrameObject = nullptr;
    EFI_STATUS Status = gFrameMethods.Base.Create(&FrameObject);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    auto *Frame = static_cast<FRAME_OBJECT *>(FrameObject);
    // Entered before Initialize, so that on a failure PageDestroy, called by AddPage, finds and
    // frees this frame too.
    Page->Frames[Page->FrameCount++] = Frame;
    Frame->PageIndex = Info->PageIndex;
    Status = gFrameMethods.Base.Initialize(Frame, const_cast<FRAME_LAYOUT_ENTRY *>(&gFrameLayout[Index]));
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // The controls made for the frame take its background.
    LendTextBackground(TRUE, Frame->Layout.Background);
    Status = FillPageFrame(Frame, Info);
    // Taken back before the status is looked at; otherwise a failure would leave the frame's
    // background in force for later text.
    LendTextBackground(FALSE, 0);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

namespace {

// Gives a new frame its controls according to its type. The list takes the page's controls, the
// label frames one label each and the tab line one tab strip. An unknown type fails, which makes
// AddPage drop the whole page.
EFI_STATUS FillPageFrame(FRAME_OBJECT *Frame, const PAGE_INFO *Info) {
  switch (Frame->Layout.FrameType) {
    case FRAME_TYPE_CONTROL_LIST: {
      // Controls that are skipped or fail get no entry, so an index into Frame->Controls is not an
      // index into the page's own control list.
      for (UINT32 Control = 0; Control < Info->ControlCount; Control++) {
        const CONTROL_INFO *Record = SessionPageControl(Info, Control);
        if (Record == nullptr) {
          Frame->SkippedCount++;
          continue;
        }
        (VOID) gFrameMethods.AddControl(Frame, const_cast<CONTROL_INFO *>(Record));  // Unbuilt records show nothing.
      }
      // Page 0 gets its six action buttons after its own controls. The zeroed record already
      // carries page index 0.
      if (Info->PageIndex == 0) {
        for (UINT32 Button = 0; Button < 6; Button++) {
          UINT8 *Opcode = gRootButtonOpcodes[Button];
          Opcode[0] = EFI_IFR_ACTION_OP;
          Opcode[1] = 6;
          Opcode[2] = static_cast<UINT8>(kRootButtons[Button][0]);
          Opcode[3] = static_cast<UINT8>(kRootButtons[Button][0] >> 8);
          Opcode[4] = static_cast<UINT8>(kRootButtons[Button][1]);
          Opcode[5] = static_cast<UINT8>(kRootButtons[Button][1] >> 8);
          CONTROL_INFO *Record = &gRootButtonRecords[Button];
          ZeroMem(Record, sizeof(*Record));
          Record->HiiHandle = kEngineStrings;
          Record->ControlType = CONTROL_TYPE_ACTION_BUTTON;
          Record->ControlFlags = CONTROL_FLAG_USABLE;
          Record->Opcode = Opcode;
          (VOID) gFrameMethods.AddControl(Frame, Record);  // A button that cannot be made is left out.
        }
      }
      // With nothing focusable the selection stays -1, and FrameDraw looks again at each draw,
      // since conditions can change.
      Frame->SelectedControl = FirstFocusable(Frame, 0);
      if (Frame->SelectedControl >= 0) {
        SelectControl(Frame, Frame->SelectedControl);
      }
      break;
    }
    case FRAME_TYPE_TITLE:
    case FRAME_TYPE_HELP:
    case FRAME_TYPE_KEY_LEGEND:
    case FRAME_TYPE_BOTTOM_LINE: {
      // The bottom line keeps string 4 for good. The other three start with id 0 and get their
      // text from PageDraw.
      EFI_STRING_ID Id = Frame->Layout.FrameType == FRAME_TYPE_BOTTOM_LINE ? 4 : 0;
      (VOID) AddFrameLabel(Frame, kEngineStrings, Id);  // A frame without its label stays blank.
      if (Frame->ControlCount != 0) {
        // BaseMethodsOf gives the common part of the method table, which has no SetAlignment.
        // Comparing its address with gLabelMethods shows that the control is a label and that the
        // larger table may be used.
        auto *Label = static_cast<LABEL_METHODS *>(BaseMethodsOf(Frame->Controls[0]) == &gLabelMethods.Control.Base
                                                       ? static_cast<VOID *>(&gLabelMethods)
                                                       : nullptr);
        UINT8 Alignment = (Frame->Layout.FrameType == FRAME_TYPE_HELP || Frame->Layout.FrameType == FRAME_TYPE_KEY_LEGEND)
                              ? TEXT_ALIGN_LEFT
                              : TEXT_ALIGN_CENTER;
        if (Label != nullptr) {
          (VOID) Label->SetAlignment(Frame->Controls[0], Alignment);  // Alignments below 3 are taken.
        }
      }
      break;
    }
    case FRAME_TYPE_TAB_LINE: {
      CONTROL_INFO *Record = &gTabStripRecord;
      ZeroMem(Record, sizeof(*Record));
      Record->HiiHandle = Info->HiiHandle;
      Record->ControlType = CONTROL_TYPE_TAB_STRIP;
      Record->ControlFlags = CONTROL_FLAG_USABLE;
      Record->PageIndex = Info->PageIndex;
      static const UINT8 kTabOpcode[7] = {EFI_IFR_SUBTITLE_OP, 7, 0, 0, 0, 0, 0};
      Record->Opcode = kTabOpcode;
      (VOID) gFrameMethods.AddControl(Frame, Record);  // Without the tab strip the line stays blank.
      break;
    }
    case FRAME_TYPE_NONE:
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI PageDraw(VOID *Object) {
  auto *Page = static_cast<PAGE_OBJECT *>(Object);
  if (Page == nullptr || Page->Frames == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PAGE_INFO *Info = PageInfoOf(Page);
  // The label texts are put in place before the frames are drawn, as the shared opcodes may still
  // hold another page's strings.
  FRAME_OBJECT *Title = PageFrameOfType(Page, FRAME_TYPE_TITLE);
  if (Info->FrameTitleStringId != 0) {
    SetLabelText(Title, Info->HiiHandle, Info->FrameTitleStringId);
  } else {
    SetLabelText(Title, kEngineStrings, gScreenStrings != nullptr ? gScreenStrings->TitleStringId : 3);
  }
  FRAME_OBJECT *Tabs = PageFrameOfType(Page, FRAME_TYPE_TAB_LINE);
  if (Tabs != nullptr && Tabs->ControlCount != 0) {
    ControlDataOf(Tabs->Controls[0])->HiiHandle = Info->TitleStringId != 0 ? Info->HiiHandle : kEngineStrings;
  }
  SetLabelText(PageFrameOfType(Page, FRAME_TYPE_KEY_LEGEND), kEngineStrings, STRING_ID_KEY_LEGEND);
  FRAME_OBJECT *List = PageControlFrame(Page);
  FRAME_OBJECT *Help = PageFrameOfType(Page, FRAME_TYPE_HELP);
  // Looks up the selection when it is called, not when it is defined, so the second call below
  // sees a selection changed by drawing.
  auto RefreshHelp = [&]() {
    if (List != nullptr && List->SelectedControl >= 0) {
      CONTROL_INFO *Focused = ControlDataOf(List->Controls[List->SelectedControl]);
      EFI_STRING_ID HelpId = Focused->HelpStringId != 0 ? Focused->HelpStringId : GetQuestionHelpId(Focused->Opcode);
      if (HelpId != 0) {
        SetLabelText(Help, Focused->HiiHandle, HelpId);
        return;
      }
    }
    SetLabelText(Help, kEngineStrings, STRING_ID_NO_HELP);
  };
  RefreshHelp();
  if (List != nullptr && List->SelectedControl >= 0) {
    auto *Selected = static_cast<CONTROL_OBJECT *>(List->Controls[List->SelectedControl]);
    // During an edit only the edited control is drawn, which leaves whatever covers the other
    // frames alone.
    if (Selected->Editing) {
      return BaseMethodsOf(Selected)->Draw(Selected);
    }
  }
  // Drawing the list can change the selection, because FrameDraw drops a control that went hidden
  // and picks another.
  INT32 Before = List != nullptr ? List->SelectedControl : -1;
  for (UINT32 Index = 0; Index < Page->FrameCount; Index++) {
    (VOID) gFrameMethods.Base.Draw(Page->Frames[Index]);  // A frame without controls draws nothing.
  }
  // The help text then belongs to the former selection, so it is set again and the frames are
  // drawn a second time.
  if (List != nullptr && List->SelectedControl != Before) {
    RefreshHelp();
    for (UINT32 Index = 0; Index < Page->FrameCount; Index++) {
      (VOID) gFrameMethods.Base.Draw(Page->Frames[Index]);  // As above.
    }
  }
  return EFI_SUCCESS;
}

//
// Frame.
//
EFI_STATUS EFIAPI FrameCreate(VOID **Object) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Frame = static_cast<FRAME_OBJECT *>(AllocateZeroPool(sizeof(FRAME_OBJECT)));
  if (Frame == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Frame->Base.Methods = &gFrameMethods;
  // Zero would mean the first control, so -1 marks the empty selection.
  Frame->SelectedControl = -1;
  *Object = Frame;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FrameDestroy(VOID *Object, BOOLEAN FreeObject) {
  auto *Frame = static_cast<FRAME_OBJECT *>(Object);
  if (Frame == nullptr) {
    return EFI_SUCCESS;
  }
  for (UINT32 Index = 0; Index < Frame->ControlCount; Index++) {
    (VOID) BaseMethodsOf(Frame->Controls[Index])->Destroy(Frame->Controls[Index], TRUE);  // Always success.
  }
  FreePoolAndClear(&Frame->Controls);
  FreePoolAndClear(&Frame->Positions);
  FreePoolAndClear(&Frame->BlankLine);
  Frame->ControlCount = 0;
  if (FreeObject) {
    FreePool(Frame);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FrameInitialize(VOID *Object, VOID *Data) {
  auto *Frame = static_cast<FRAME_OBJECT *>(Object);
  if (Frame == nullptr || Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CopyMem(&Frame->Layout, Data, sizeof(Frame->Layout));
  static const UINT8 kExtra[6] = {1, 0x70, 1, 0x70, 1, 0x70};
  CopyMem(Frame->Layout.Extra, kExtra, sizeof(kExtra));
  // One row of spaces plus the terminator: 52 characters for a frame 51 wide. FrameDraw uses it to
  // wipe each row.
  Frame->BlankLine = static_cast<CHAR16 *>(AllocateZeroPool((Frame->Layout.Width + 1) * sizeof(CHAR16)));
  if (Frame->BlankLine == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 Index = 0; Index < Frame->Layout.Width; Index++) {
    Frame->BlankLine[Index] = u' ';
  }
  Frame->SelectedControl = -1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AddControl(VOID *Object, CONTROL_INFO *Control) {
  auto *Frame = static_cast<FRAME_OBJECT *>(Object);
  if (Frame == nullptr || Control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 Type = static_cast<UINT16>(Control->ControlType & CONTROL_TYPE_MASK);
  // A record without a type is passed over quietly, while a type without a class is reported as
  // unsupported. Both count as skipped, and neither leaves an entry in Controls.
  if (Type == CONTROL_TYPE_NONE) {
    Frame->SkippedCount++;
    return EFI_SUCCESS;
  }
  const CONTROL_CLASS_ENTRY *Class = FindControlClass(Type);
  if (Class == nullptr || Class->Methods == nullptr) {
    Frame->SkippedCount++;
    return EFI_UNSUPPORTED;
  }
  VOID *Created = nullptr;
  EFI_STATUS Status = Class->Methods->Base.Create(&Created);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The handler is in place before Initialize runs. Classes that are not interactive get no
  // handler here.
  if (Class->Interactive) {
    (VOID) Class->Methods->Base.SetCallback(Created, EngineApplication(), Class->FrameHandler, Class->HandlerData);  // Always success.
  }
  Status = Class->Methods->Base.Initialize(Created, Control);
  if (EFI_ERROR(Status)) {
    (VOID) Class->Methods->Base.Destroy(Created, TRUE);  // Always success.
    Frame->SkippedCount++;
    return Status;
  }
  // The arrays grow by one control.
  UINT32 Count = Frame->ControlCount;
  auto *Controls = static_cast<VOID **>(
      ReallocateZeroPool(Frame->Controls, Count * sizeof(VOID *), (Count + 1) * sizeof(VOID *)));
  if (Controls == nullptr) {
    (VOID) Class->Methods->Base.Destroy(Created, TRUE);  // Always success.
    return EFI_OUT_OF_RESOURCES;
  }
  // Stored at once, because the former array may be gone even if the next allocation fails.
  // ControlCount goes up only when both arrays have room.
  Frame->Controls = Controls;
  // Two values per control, column then row: control 3 uses entries 6 and 7.
  auto *Positions = static_cast<UINT16 *>(
      ReallocateZeroPool(Frame->Positions, Count * 2 * sizeof(UINT16), (Count + 1) * 2 * sizeof(UINT16)));
  if (Positions == nullptr) {
    (VOID) Class->Methods->Base.Destroy(Created, TRUE);  // Always success.
    return EFI_OUT_OF_RESOURCES;
  }
  Frame->Positions = Positions;
  Frame->Controls[Count] = Created;
  Frame->ControlCount = Count + 1;
  // Controls in a list 51 wide get 47 columns, with the indent of 2 and two more taken off. In the
  // other frames the control fills the frame.
  UINT16 Width = Frame->Layout.FrameType == FRAME_TYPE_CONTROL_LIST
                     ? static_cast<UINT16>(Frame->Layout.Width - gControlIndent - 2)
                     : Frame->Layout.Width;
  UINT16 Height = Frame->Layout.FrameType == FRAME_TYPE_CONTROL_LIST ? 1 : Frame->Layout.Height;
  UINT16 Column = Frame->Layout.FrameType == FRAME_TYPE_CONTROL_LIST
                      ? static_cast<UINT16>(Frame->Layout.Left + gControlIndent)
                      : Frame->Layout.Left;
  // A first guess of one row per control; FrameDraw moves list controls once their real heights
  // are known.
  UINT16 Row = static_cast<UINT16>(Frame->Layout.Top + Count);
  (VOID) Class->Methods->SetDimensions(Created, Width, Height);  // Always success.
  (VOID) Class->Methods->SetPosition(Created, Column, Row);  // Always success.
  static_cast<CONTROL_OBJECT *>(Created)->FrameKind = Frame->Layout.FrameType;
  Frame->Positions[Count * 2] = Column;
  Frame->Positions[Count * 2 + 1] = Row;
  if (Count < Frame->Layout.Height) {
    Frame->LastShown = Count;
  }
  return EFI_SUCCESS;
}

namespace {

UINT16 ControlHeightIn(FRAME_OBJECT *Frame, VOID *Control) {
  // The frame's geometry as a control object: the classes read its width and column.
  CONTROL_OBJECT Geometry = {};
  Geometry.Column = Frame->Layout.Left;
  Geometry.Row = Frame->Layout.Top;
  Geometry.Width = Frame->Layout.Width;
  Geometry.Height = Frame->Layout.Height;
  UINT16 Height = 1;
  // A class that fails or reports 0 gets one row, so a shown control always takes up space in the
  // layout.
  if (EFI_ERROR(ControlMethodsOf(Control)->GetControlHeight(Control, &Geometry, &Height)) || Height == 0) {
    Height = 1;
  }
  return Height;
}

VOID DrawScrollBar(FRAME_OBJECT *Frame, UINT32 RowsAbove, UINT32 RowsTotal) {
  // The bar stands just right of the frame, in a column the blank line does not cover.
  UINTN Column = Frame->Layout.Left + Frame->Layout.Width;
  UINTN Top = Frame->Layout.Top;
  UINTN Height = Frame->Layout.Height;
  CHAR16 Cell[2] = {0, 0};
  Cell[0] = 0x25B2;
  DrawStringAt(Column, Top, Cell, 0x71);
  Cell[0] = 0x25BC;
  DrawStringAt(Column, Top + Height - 1, Cell, 0x71);
  UINTN Track = Height > 2 ? Height - 2 : 0;
  // The thumb's share of the track equals the visible share of the rows, rounded up. With Height
  // 20, 40 rows in total and 10 above, Track is 18, Thumb is (360 + 39) / 40 = 9 and Start is 180
  // / 40 = 4.
  UINTN Thumb = RowsTotal == 0 ? Track : (Track * Height + RowsTotal - 1) / RowsTotal;
  Thumb = Thumb == 0 ? 1 : (Thumb > Track ? Track : Thumb);
  UINTN Start = RowsTotal == 0 ? 0 : Track * RowsAbove / RowsTotal;
  // Near the end of the list the thumb could run over the track: with 25 rows above in the same
  // example, Start would be 11 and 11 + 9 exceeds 18, so it becomes 9.
  if (Start + Thumb > Track) {
    Start = Track - Thumb;
  }
  for (UINTN Index = 0; Index < Track; Index++) {
    Cell[0] = (Index >= Start && Index < Start + Thumb) ? 0x2588 : 0x2591;
    DrawStringAt(Column, Top + 1 + Index, Cell, 0x71);
  }
}

}  // namespace

EFI_STATUS EFIAPI FrameDraw(VOID *Object) {
  auto *Frame = static_cast<FRAME_OBJECT *>(Object);
  if (Frame == nullptr || Frame->ControlCount == 0) {
    return EFI_UNSUPPORTED;
  }
  BOOLEAN IsList = Frame->Layout.FrameType == FRAME_TYPE_CONTROL_LIST;
  if (Frame->SelectedControl >= 0) {
    auto *Selected = static_cast<CONTROL_OBJECT *>(Frame->Controls[Frame->SelectedControl]);
    if (Selected->Editing) {
      return BaseMethodsOf(Selected)->Draw(Selected);
    }
    // Besides testing, this renews the focus that AcceptsFocus probes may have taken away. The
    // help frame and a selection whose condition is not 0 are left as they are.
    if (Frame->Layout.FrameType != FRAME_TYPE_HELP && ControlConditionOf(Selected) == 0 && !AcceptsFocusKeep(Selected)) {
      SelectControl(Frame, -1);
    }
  }
  UINT8 Attribute = static_cast<UINT8>(Frame->Layout.Foreground | Frame->Layout.Background);
  // The rows are wiped first so that nothing remains of controls that moved, shrank or
  // disappeared.
  for (UINT32 Row = 0; Row < Frame->Layout.Height; Row++) {
    DrawStringAt(Frame->Layout.Left, Frame->Layout.Top + Row, Frame->BlankLine, Attribute);
  }
  UINT32 RowsTotal = 0;
  UINT32 RowsAbove = 0;
  if (IsList) {
    if (Frame->FirstShown >= Frame->ControlCount) {
      Frame->FirstShown = 0;
    }
    UINT32 Used = 0;
    Frame->LastShown = Frame->FirstShown;
    BOOLEAN Full = FALSE;
    // One pass does two jobs: it adds up the heights of the whole list for the scroll bar, and it
    // places the controls from FirstShown on until the frame is full. Hidden controls count 0
    // rows.
    for (UINT32 Index = 0; Index < Frame->ControlCount; Index++) {
      VOID *Control = Frame->Controls[Index];
      auto *Base = static_cast<CONTROL_OBJECT *>(Control);
      BOOLEAN Shown = IsConditionShown(Control);
      UINT16 Height = Shown ? ControlHeightIn(Frame, Control) : 0;
      if (Index < Frame->FirstShown) {
        RowsAbove += Height;
      }
      RowsTotal += Height;
      if (!Shown) {
        if (static_cast<INT32>(Index) == Frame->SelectedControl) {
          // A hidden control cannot stay selected; a replacement is looked for after the loop.
          SelectControl(Frame, -1);
        }
        continue;
      }
      if (Index < Frame->FirstShown || Full) {
        continue;
      }
      if (Used + Height > Frame->Layout.Height) {
        // Full stays set, so a short control further down is not moved up past one that did not
        // fit. With 18 of 20 rows used, a 3-row control ends the page even if a 1-row control
        // follows.
        Full = TRUE;
        continue;
      }
      (VOID) ControlMethodsOf(Control)->SetDimensions(Control, Base->Width, Height);  // Always success.
      (VOID) ControlMethodsOf(Control)->SetPosition(Control, static_cast<UINT16>(Frame->Layout.Left + gControlIndent),
                                                    static_cast<UINT16>(Frame->Layout.Top + Used));  // Always success.
      Frame->Positions[Index * 2 + 1] = static_cast<UINT16>(Frame->Layout.Top + Used);
      Used += Height;
      Frame->LastShown = Index;
    }
    // The replacement must lie within the shown range; otherwise nothing is selected, rather than
    // a control that is out of sight.
    if (Frame->SelectedControl < 0) {
      INT32 First = FirstFocusable(Frame, Frame->FirstShown);
      if (First >= 0 && static_cast<UINT32>(First) <= Frame->LastShown) {
        SelectControl(Frame, First);
      }
    }
  }
  UINT32 Last = IsList ? Frame->LastShown : Frame->ControlCount - 1;
  for (UINT32 Index = IsList ? Frame->FirstShown : 0; Index <= Last && Index < Frame->ControlCount; Index++) {
    if (IsList && !IsConditionShown(Frame->Controls[Index])) {
      continue;
    }
    (VOID) BaseMethodsOf(Frame->Controls[Index])->Draw(Frame->Controls[Index]);  // A control that cannot draw stays blank.
  }
  if (IsList) {
    if (RowsTotal > Frame->Layout.Height) {
      DrawScrollBar(Frame, RowsAbove, RowsTotal);
      Frame->ScrollBarShown = 1;
    } else if (Frame->ScrollBarShown) {
      // The bar's column lies outside the wiped rows, so it is cleared separately, once, when the
      // list fits again.
      for (UINT32 Row = 0; Row < Frame->Layout.Height; Row++) {
        DrawStringAt(Frame->Layout.Left + Frame->Layout.Width, Frame->Layout.Top + Row, u" ", Attribute);
      }
      Frame->ScrollBarShown = 0;
    }
  }
  MarkScreenRowsDirty(Frame->Layout.Top, Frame->Layout.Top + Frame->Layout.Height - 1);
  return EFI_SUCCESS;
}

namespace {

// The next (Step 1) or previous (Step -1) focusable control from the selection, wrapping.
INT32 NextFocusable(FRAME_OBJECT *Frame, INT32 Step) {
  INT32 Count = static_cast<INT32>(Frame->ControlCount);
  // Without a selection the walk starts just outside the list, so that the first step lands on
  // control 0 going down and on the last one going up.
  INT32 Start = Frame->SelectedControl < 0 ? (Step > 0 ? -1 : Count) : Frame->SelectedControl;
  for (INT32 Tries = 0; Tries < Count; Tries++) {
    Start += Step;
    if (Start >= Count) {
      Start = 0;
    } else if (Start < 0) {
      Start = Count - 1;
    }
    // Back at the selection there is no other candidate. The test comes before AcceptsFocus, whose
    // probe would take the selected control's focus away.
    if (Start == Frame->SelectedControl) {
      return -1;
    }
    if (IsConditionShown(Frame->Controls[Start]) && AcceptsFocus(Frame->Controls[Start])) {
      return Start;
    }
  }
  return -1;
}

// Scrolls the shown range so that Index is inside it.
VOID ShowControl(FRAME_OBJECT *Frame, UINT32 Index) {
  if (Index < Frame->FirstShown) {
    Frame->FirstShown = Index;
    return;
  }
  // Drops controls from the top until the rows from FirstShown to Index fit. With 20 rows and
  // one-row controls 0 to 19 shown, going to 20 needs 21 rows, so FirstShown becomes 1. A control
  // taller than the frame ends the loop by becoming first itself.
  while (Index > Frame->LastShown && Frame->FirstShown < Index) {
    // Rows Index needs below the current first shown control.
    UINT32 Used = 0;
    for (UINT32 Walk = Frame->FirstShown; Walk <= Index; Walk++) {
      if (IsConditionShown(Frame->Controls[Walk])) {
        Used += ControlHeightIn(Frame, Frame->Controls[Walk]);
      }
    }
    if (Used <= Frame->Layout.Height) {
      break;
    }
    Frame->FirstShown++;
  }
  // Provisional, as the next FrameDraw works LastShown out again from the real heights.
  Frame->LastShown = Index > Frame->LastShown ? Index : Frame->LastShown;
}

BOOLEAN IsEngineHotKey(const KEY_RECORD *Key) {
  for (UINT32 Index = 0; Index < HOT_KEY_TABLE_ROWS; Index++) {
    if (gHotKeyTable[Index].ScanCode == Key->ScanCode && gHotKeyTable[Index].UnicodeChar == Key->UnicodeChar &&
        MatchShiftState(Key->ShiftState, gHotKeyTable[Index].ShiftState)) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

EFI_STATUS EFIAPI FrameHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  auto *Frame = static_cast<FRAME_OBJECT *>(Object);
  if (Frame == nullptr || Frame->ControlCount == 0 || Action == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Each control gets the timer, with no stop at the first success, because controls keep their
  // own countdowns.
  if (Action->Kind == ACTION_KIND_TIMER) {
    BOOLEAN Any = FALSE;
    for (UINT32 Index = 0; Index < Frame->ControlCount; Index++) {
      if (BaseMethodsOf(Frame->Controls[Index])->HandleAction(Frame->Controls[Index], Action) == EFI_SUCCESS) {
        Any = TRUE;
      }
    }
    return Any ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }
  if (Action->Kind == ACTION_KIND_POINTER && Frame->Layout.FrameType == FRAME_TYPE_CONTROL_LIST) {
    // A click selects the control under it, which then takes the click.
    for (UINT32 Index = Frame->FirstShown; Index <= Frame->LastShown && Index < Frame->ControlCount; Index++) {
      // Only the shown range is searched, since controls outside it still carry positions from an
      // earlier layout.
      if (IsPointerInsideControl(Frame->Controls[Index], Action) && AcceptsFocus(Frame->Controls[Index])) {
        if (static_cast<INT32>(Index) != Frame->SelectedControl) {
          SelectControl(Frame, static_cast<INT32>(Index));
        }
        return BaseMethodsOf(Frame->Controls[Index])->HandleAction(Frame->Controls[Index], Action);
      }
    }
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind != ACTION_KIND_KEY) {
    return EFI_UNSUPPORTED;
  }
  // The selected control comes first, so a key it uses does not also move the selection.
  if (Frame->SelectedControl >= 0) {
    VOID *Selected = Frame->Controls[Frame->SelectedControl];
    if (BaseMethodsOf(Selected)->HandleAction(Selected, Action) == EFI_SUCCESS) {
      return EFI_SUCCESS;
    }
  }
  KEY_ACTION Key = ActionToKeyAction(Action);
  // On an inconsistent page, keys that map to an action and the engine's hot keys are stopped here
  // unless the selected control took them. Clearing the action and reporting success keeps it from
  // the other frames and from the application's hot keys.
  if (Key != KEY_ACTION_NONE || IsEngineHotKey(ActionKey(Action))) {
    APPLICATION_OBJECT *App = EngineApplication();
    PAGE_OBJECT *Page = App != nullptr ? ApplicationPage(Frame->PageIndex) : nullptr;
    if (Page != nullptr && CheckInconsistentIf(PageInfoOf(Page))) {
      (VOID) Action->Methods->ClearAction(Action);  // Always success.
      return EFI_SUCCESS;
    }
  }
  if (Frame->Layout.FrameType != FRAME_TYPE_CONTROL_LIST) {
    return EFI_UNSUPPORTED;
  }
  INT32 Target = -1;
  switch (Key) {
    case KEY_ACTION_UP:
    case KEY_ACTION_DOWN:
      Target = NextFocusable(Frame, Key == KEY_ACTION_DOWN ? 1 : -1);
      if (Target < 0) {
        return EFI_UNSUPPORTED;
      }
      break;
    case KEY_ACTION_PAGE_UP:
    case KEY_ACTION_HOME: {
      // The number of controls in the shown range, used as the page size. From 25 to 34 shown,
      // Page Up moves FirstShown to 15; from 5 to 14 it stops at 0.
      UINT32 Span = Frame->LastShown >= Frame->FirstShown ? Frame->LastShown - Frame->FirstShown + 1 : 1;
      Frame->FirstShown = (Key == KEY_ACTION_HOME || Frame->FirstShown < Span) ? 0 : Frame->FirstShown - Span;
      Target = FirstFocusable(Frame, Frame->FirstShown);
      break;
    }
    case KEY_ACTION_PAGE_DOWN:
    case KEY_ACTION_END: {
      UINT32 Span = Frame->LastShown >= Frame->FirstShown ? Frame->LastShown - Frame->FirstShown + 1 : 1;
      // With 0 to 19 shown of 50 controls, Page Down aims at 39; near the end it aims at the last
      // control. The walk then goes backwards to the nearest control that takes the focus.
      UINT32 Last = Key == KEY_ACTION_END ? Frame->ControlCount - 1
                                          : (Frame->LastShown + Span < Frame->ControlCount ? Frame->LastShown + Span
                                                                                           : Frame->ControlCount - 1);
      for (INT32 Index = static_cast<INT32>(Last); Index >= 0; Index--) {
        if (IsConditionShown(Frame->Controls[Index]) && AcceptsFocus(Frame->Controls[Index])) {
          Target = Index;
          break;
        }
      }
      break;
    }
    default:
      return EFI_UNSUPPORTED;
  }
  // Without a target the selection stays, but the key is used up.
  if (Target >= 0) {
    SelectControl(Frame, Target);
    ShowControl(Frame, static_cast<UINT32>(Target));
  }
  (VOID) Action->Methods->ClearAction(Action);  // Always success.
  return EFI_SUCCESS;
}

FRAME_METHODS gFrameMethods = {
    {FrameCreate, FrameDestroy, FrameInitialize, FrameDraw, FrameHandleAction, BaseObjectSetCallback},
    AddControl,
};

namespace {

// Esc on a page: the previous page of the history or the parent.
EFI_STATUS GoBack(APPLICATION_OBJECT *App) {
  PAGE_OBJECT *Page = CurrentPage(App);
  if (Page == nullptr) {
    return EFI_ABORTED;
  }
  PAGE_INFO *Info = PageInfoOf(Page);
  UINT16 Previous = 0;
  UINT32 Position = 0;
  // A page without a parent can go back only through the history. EFI_NOT_FOUND is more than an
  // error here: RunTextTurn answers it, after Esc, by calling GoBackOrExit.
  if (Info->ParentPageIndex == 0) {
    if (EFI_ERROR(FindPageInHistory(static_cast<UINT16>(App->CurrentPage), &Previous, &Position))) {
      return EFI_NOT_FOUND;
    }
    ShowPage(App, Previous, 2);
    return EFI_SUCCESS;
  }
  // EFI_ABORTED, unlike EFI_NOT_FOUND, does not lead on to the exit.
  if (CheckInconsistentIf(Info)) {
    return EFI_ABORTED;
  }
  // The page being left is set back to its top, so it opens there next time.
  FRAME_OBJECT *List = PageControlFrame(Page);
  if (List != nullptr) {
    INT32 First = FirstFocusable(List, 0);
    if (First >= 0) {
      SelectControl(List, First);
      List->FirstShown = 0;
    }
  }
  // The history is preferred, because a page can be reached by a goto from somewhere other than
  // its parent.
  if (EFI_ERROR(FindPageInHistory(static_cast<UINT16>(App->CurrentPage), &Previous, &Position))) {
    Previous = Info->ParentPageIndex;
  }
  ShowPage(App, Previous, 2);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS EFIAPI PageHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  auto *Page = static_cast<PAGE_OBJECT *>(Object);
  APPLICATION_OBJECT *App = EngineApplication();
  if (Page == nullptr || Action == nullptr || App == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Before = App->CurrentPage;
  // Control list, title, help, key legend, tab line, bottom line.
  static const UINT32 kOrder[PAGE_FRAME_COUNT] = {FRAME_TYPE_CONTROL_LIST, FRAME_TYPE_TITLE, FRAME_TYPE_HELP,
                                                  FRAME_TYPE_KEY_LEGEND, FRAME_TYPE_TAB_LINE, FRAME_TYPE_BOTTOM_LINE};
  EFI_STATUS Status = EFI_UNSUPPORTED;
  for (UINT32 Index = 0; Index < PAGE_FRAME_COUNT && Status != EFI_SUCCESS; Index++) {
    FRAME_OBJECT *Frame = PageFrameOfType(Page, kOrder[Index]);
    if (Frame != nullptr) {
      Status = gFrameMethods.Base.HandleAction(Frame, Action);
    }
  }
  if (Status != EFI_SUCCESS) {
    // A modal page cannot be left with Esc: an unhandled key is cleared and the function returns
    // before the Esc test.
    if ((PageInfoOf(Page)->PageFlags & PAGE_FLAG_MODAL) != 0) {
      if (Action->Kind == ACTION_KIND_KEY) {
        (VOID) Action->Methods->ClearAction(Action);  // Always success.
      }
      return EFI_UNSUPPORTED;
    }
    BOOLEAN Esc = (Action->Kind == ACTION_KIND_KEY && ActionToKeyAction(Action) == KEY_ACTION_ESC) ||
                  (Action->Kind == ACTION_KIND_POINTER && RunMapMouseActionHook(ActionPointer(Action)) == KEY_ACTION_ESC);
    if (Esc) {
      // Esc is cleared even if going back failed. The status is passed on, and RunTextTurn acts on
      // EFI_NOT_FOUND.
      Status = GoBack(App);
      (VOID) Action->Methods->ClearAction(Action);  // Always success.
    }
  }
  if (Status == EFI_SUCCESS && App->CurrentPage != Before) {
    (VOID) RecordPageChange(static_cast<UINT16>(Before), static_cast<UINT16>(App->CurrentPage));  // A lost history only shortens Esc.
  }
  // Package changes queued by other drivers are applied here, between edits, as the graphical
  // main loop does; the pages are then built again (Page is gone afterwards).
  if (gPageChangesPending && !gDriverCallActive && !IsPageEditActive(Page)) {
    DrainPageChanges();
    RebuildApplicationPages(App);
  }
  return Status;
}

PAGE_METHODS gPageMethods = {PageCreate, PageDestroy, PageInitialize, PageDraw, PageHandleAction, BaseObjectSetCallback};

EFI_STATUS GoBackOrExit(APPLICATION_OBJECT *App) {
  PAGE_OBJECT *Page = CurrentPage(App);
  if (App == nullptr || Page == nullptr) {
    return EFI_ABORTED;
  }
  // A page without a parent goes straight to the exit and does not look at the history. The
  // outcome is in the quit flag, not in the status.
  if (PageInfoOf(Page)->ParentPageIndex == 0) {
    App->Quit = ExitWithoutSaving();
    return EFI_SUCCESS;
  }
  // Recorded here because this path does not rely on the comparison in PageHandleAction.
  UINT32 Before = App->CurrentPage;
  EFI_STATUS Status = GoBack(App);
  if (!EFI_ERROR(Status)) {
    (VOID) RecordPageChange(static_cast<UINT16>(Before), static_cast<UINT16>(App->CurrentPage));  // As above.
  }
  return Status;
}

//
// The frames' handlers of the callback records.
//
VOID EFIAPI OnGotoPageRecord(VOID *Context, VOID *Object, VOID *Record) {
  APPLICATION_OBJECT *App = EngineApplication();
  auto *Goto = static_cast<CONTROL_CALLBACK_RECORD *>(Record);
  if (App == nullptr || Goto == nullptr || Goto->Target >= App->PageCount) {
    return;
  }
  ShowPage(App, Goto->Target, 2);
  // A question id of 0 means the goto names no particular question, and the page keeps its own
  // selection.
  UINT16 RefQuestion = Object != nullptr ? ControlDataOf(Object)->RefQuestionId : 0;
  FRAME_OBJECT *List = PageControlFrame(ApplicationPage(Goto->Target));
  if (RefQuestion != 0 && List != nullptr) {
    for (UINT32 Index = 0; Index < List->ControlCount; Index++) {
      // The first control with that question id that takes the focus is selected and scrolled into
      // view; if none does, the page opens as it was.
      if (ControlDataOf(List->Controls[Index])->QuestionId == RefQuestion && AcceptsFocus(List->Controls[Index])) {
        SelectControl(List, static_cast<INT32>(Index));
        ShowControl(List, Index);
        break;
      }
    }
  }
}

VOID EFIAPI OnTabRecord(VOID *Context, VOID *Object, VOID *Record) {
  APPLICATION_OBJECT *App = EngineApplication();
  auto *Tab = static_cast<CONTROL_CALLBACK_RECORD *>(Record);
  if (App == nullptr || Tab == nullptr || Tab->Target >= App->PageCount) {
    return;
  }
  ShowPage(App, Tab->Target, 1);
  // The visits gathered so far are dropped; the tab change itself is recorded afterwards by
  // PageHandleAction.
  DiscardPageHistory();
}

VOID EFIAPI OnValueRecord(VOID *Context, VOID *Object, VOID *Record) {
  auto *Value = static_cast<CONTROL_CALLBACK_RECORD *>(Record);
  if (Value == nullptr || Value->Data == nullptr || Value->Size == 0 || Value->Target >= GetVariableCount()) {
    return;
  }
  (VOID) SetValueInVariableCache(Value->Target, Value->Offset, Value->Size, Value->Data);  // The next draw shows the cache.
  if (Value->Target == 1) {
    (VOID) StoreValueInVariableCache(Value->Target, Value->Offset, Value->Size, Value->Data);  // As above.
  }
  // Set here and not cleared here, so one edited control with the flag is enough.
  if (Object != nullptr && (ControlDataOf(Object)->ControlFlags & CONTROL_FLAG_RESET_REQUIRED) != 0) {
    gResetRequired = 1;
  }
}

VOID EFIAPI OnPasswordRecord(VOID *Context, VOID *Object, VOID *Record) {
  auto *Value = static_cast<CONTROL_CALLBACK_RECORD *>(Record);
  if (Value == nullptr || Value->Data == nullptr || Value->Size == 0 || Value->Target >= GetVariableCount()) {
    return;
  }
  // A drive's password goes to the drive, not into the cache. Any other field is stored exactly as
  // the password control hands it over (its one-way form for the engine's own password variable).
  if (Object == nullptr || EFI_ERROR(SetHddPasswordFromControl(ControlDataOf(Object), static_cast<const CHAR16 *>(Value->Data)))) {
    (VOID) SetValueInVariableCache(Value->Target, Value->Offset, Value->Size, Value->Data);  // As above.
  }
  if (Object != nullptr && (ControlDataOf(Object)->ControlFlags & CONTROL_FLAG_RESET_REQUIRED) != 0) {
    gResetRequired = 1;
  }
}

//
// Running the application.
//
EFI_STATUS StartTextApplication(VOID) {
  if (gEngineApplication != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  // The layout has to come first: the pages read gFrameLayout, gControlIndent and gValueColumn
  // while they are built.
  EFI_STATUS Status = InitTextScreenLayout();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Whatever the post screen drew goes: the pages repaint only the cells they change. The console
  // keeps the mode the layout chose (a reset would put it back to its first mode).
  ClearScreenBuffer();
  if (gST->ConOut != nullptr) {
    (VOID) gST->ConOut->ClearScreen(gST->ConOut);  // A console that cannot clear keeps its picture.
  }
  // Marks every row, so the flush below covers the whole screen; the test keeps a row count of 0
  // from wrapping.
  MarkScreenRowsDirty(0, gMaxRows != 0 ? gMaxRows - 1 : 0);
  FlushScreenBuffer();  // The image of the screen is blank too, so every drawn cell is written.
  VOID *Object = nullptr;
  Status = gApplicationMethods.Base.Create(&Object);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gEngineApplication = Object;  // The controls reach the application while it is built.
  Status = gApplicationMethods.Base.Initialize(Object, nullptr);
  if (EFI_ERROR(Status)) {
    StopTextApplication();
    return Status;
  }
  // Shared with the application, which still owns it and clears this pointer when it is destroyed.
  gActionObject = EngineApplication()->Action;
  // The root page has no formset of its own: start on the first page that has an object.
  APPLICATION_OBJECT *App = EngineApplication();
  // If no page has an object, CurrentPage stays 0 and the first RunTextTurn ends with
  // EFI_NOT_FOUND.
  for (UINT32 Index = 0; Index < App->PageCount; Index++) {
    if (App->Pages[Index] != nullptr) {
      App->CurrentPage = Index;
      break;
    }
  }
  return EFI_SUCCESS;
}

VOID StopTextApplication(VOID) {
  // Stopping twice does nothing the second time, which ResetTextApplicationState relies on.
  if (gEngineApplication == nullptr) {
    return;
  }
  (VOID) gApplicationMethods.Base.Destroy(gEngineApplication, TRUE);  // Always success.
  gEngineApplication = nullptr;
  DiscardPageHistory();
}

// One step of the main loop: draw if asked, then take and handle one action. EFI_ABORTED means
// quit, EFI_NOT_FOUND no page to show, EFI_NOT_READY no action waiting. Draw belongs to the
// caller; it is cleared after drawing and set again once an action arrives.
EFI_STATUS RunTextTurn(BOOLEAN *Draw) {
  APPLICATION_OBJECT *App = EngineApplication();
  if (App == nullptr) {
    return EFI_NOT_STARTED;
  }
  if (App->Quit) {
    return EFI_ABORTED;
  }
  PAGE_OBJECT *Page = CurrentPage(App);
  if (Page == nullptr) {
    return EFI_NOT_FOUND;
  }
  // A page change wipes the whole screen first, so no cell of the former page remains.
  if (App->Redraw) {
    App->Redraw = 0;
    App->RedrawLevel = 0;
    FillRectangle(0, 0, gMaxColumns, gMaxRows, 0x07);
    *Draw = TRUE;
  }
  if (*Draw) {
    (VOID) gPageMethods.Draw(Page);  // A page draws what it can.
    FlushScreenBuffer();
    *Draw = FALSE;
  }
  // Nothing was read, so Draw stays clear and the next call with it does not paint again unless a
  // redraw is requested.
  if (EFI_ERROR(App->Action->Methods->GetAction(App->Action))) {
    return EFI_NOT_READY;
  }
  *Draw = TRUE;
  // The page's own Esc handling clears the action, so it is read first.
  BOOLEAN Esc = App->Action->Kind == ACTION_KIND_KEY && ActionToKeyAction(App->Action) == KEY_ACTION_ESC;
  // Page must not be used after this call, as PageHandleAction can rebuild the pages and free it.
  EFI_STATUS Status = gPageMethods.HandleAction(Page, App->Action);
  // Esc on a page with neither parent nor history ends up here, and GoBackOrExit then calls
  // ExitWithoutSaving.
  if (Status == EFI_NOT_FOUND && Esc) {
    (VOID) GoBackOrExit(App);  // The confirmation sets the quit flag.
  } else if (Status != EFI_SUCCESS) {
    (VOID) gApplicationMethods.Base.HandleAction(App, App->Action);  // Unhandled keys are dropped.
  }
  (VOID) App->Action->Methods->ClearAction(App->Action);  // Always success.
  return App->Quit ? EFI_ABORTED : EFI_SUCCESS;
}

EFI_STATUS RunTextSetupTurn(VOID) {
  // Starts as TRUE, so the page is drawn on each turn, with or without an action.
  BOOLEAN Draw = TRUE;
  EFI_STATUS Status = RunTextTurn(&Draw);
  return Status == EFI_NOT_READY ? EFI_SUCCESS : Status;
}

EFI_STATUS RunTextSetup(VOID) {
  EFI_STATUS Status = StartTextApplication();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Ends on quit and on other errors alike; RunTextSetup then reports EFI_SUCCESS in both cases.
  while (RunTextSetupTurn() == EFI_SUCCESS) {
  }
  StopTextApplication();
  return EFI_SUCCESS;
}

VOID ResetTextApplicationState(VOID) {
  StopTextApplication();
  gFrameLayout = gFrameLayout80x24;
}
