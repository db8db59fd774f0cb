// The two text-mode classes that move between pages: the tab strip (one tab per top-level page,
// the current one highlighted, Left and Right switch pages) and the submenu (a REF drawn as a
// marker and its prompt; Enter shows the destination page).
#include "engine/text/NavigationControls.h"

#include "engine/HiiStrings.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrTables.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/ControlClasses.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/TextApplication.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"

// Tabs and submenu rows both switch pages the same way: they write a page index into the Target of
// the shared callback record and call the callback. TabStripInitialize rebuilds the tab array from
// the page tables and finds the current tab. TabStripDraw then measures the titles, picks the
// group of tabs that holds the current one and draws it. TabStripHandleAction moves CurrentTab
// through SelectTab. A submenu switches page first and then runs the driver callback, which can
// send the frame back. The order globals here decide which pages get tabs, so they must be set
// before a strip is initialized.
BOOLEAN gTopPageOrderActive = FALSE;
UINT32 gTopPageOrderCount = 0;
TOP_PAGE_ORDER_ENTRY *gTopPageOrder = nullptr;

#define MARKER_LEFT 0x25C4
#define MARKER_RIGHT 0x25BA

namespace {

// The division rounds down, so a pixel width of 56 gives 2 columns and 57 gives 3. Null measures
// as 0.
UINTN TextColumns(const CHAR16 *Text) { return Text == nullptr ? 0 : GetStringPixelWidth(Text) / 19; }

// A new string: Prefix characters, then Text, then Suffix characters (each may be null).
CHAR16 *Compose(const CHAR16 *Prefix, const CHAR16 *Text, const CHAR16 *Suffix) {
  // A null part counts as zero characters, so its copy below moves no bytes.
  UINTN A = Prefix != nullptr ? StrLen(Prefix) : 0;
  UINTN B = Text != nullptr ? StrLen(Text) : 0;
  UINTN C = Suffix != nullptr ? StrLen(Suffix) : 0;
  // One extra character holds the terminator, which the zeroed pool supplies. A space, "Main" and
  // a space take (1 + 4 + 1 + 1) * 2 = 14 bytes. The caller owns the result and frees it.
  auto *Out = static_cast<CHAR16 *>(AllocateZeroPool((A + B + C + 1) * sizeof(CHAR16)));
  if (Out == nullptr) {
    return nullptr;
  }
  CopyMem(Out, Prefix, A * sizeof(CHAR16));
  CopyMem(Out + A, Text, B * sizeof(CHAR16));
  CopyMem(Out + A + B, Suffix, C * sizeof(CHAR16));
  return Out;
}

// Cuts Text in place to Columns columns followed by "..." (Text must have room: it is cut first).
CHAR16 *CutWithEllipsis(const CHAR16 *Text, UINTN Columns) {
  // The cut is made on a private copy, so the caller's Text is left as it was and stays the
  // caller's to free. The dots come on top of Columns: a caller with 18 columns to fill has to
  // pass 15.
  CHAR16 *Copy = DuplicateString(Text);
  if (Copy == nullptr) {
    return nullptr;
  }
  Copy[FitStringToWidth(Copy, Columns)] = 0;
  CHAR16 *Out = Compose(Copy, u"...", nullptr);
  FreePool(Copy);
  return Out;
}

// The PAGE_INFO of page index I of the page table or of the application's dynamic pages.
const PAGE_INFO *TabPageInfo(UINT32 Index) {
  // The session's page wins when both sources have this index. The result is null when neither has
  // it, and the tests below accept null.
  const PAGE_INFO *Page = SessionPage(Index);
  if (Page != nullptr) {
    return Page;
  }
  PAGE_OBJECT *Object = ApplicationPage(Index);
  return Object != nullptr ? PageInfoOf(Object) : nullptr;
}

BOOLEAN IsUsableTabPage(const PAGE_INFO *Page) {
  // Page index 0 cannot be a tab because a ParentPageIndex of 0 means "no parent" in the tests
  // that follow.
  return Page != nullptr && Page->HiiHandle != 0 && Page->HiiHandle != 0xFFFF && Page->PageIndex != 0;
}

BOOLEAN IsTopLevelTabPage(const PAGE_INFO *Page) {
  return IsUsableTabPage(Page) && Page->ParentPageIndex == 0 && (Page->PageFlags & PAGE_FLAG_FIRST_OF_FORMSET) == 0;
}

VOID AddTab(TAB_STRIP_OBJECT *Strip, UINT32 Capacity, const PAGE_INFO *Page, UINT16 OwnPage) {
  // Tabs was allocated with Capacity entries, so a page past that is dropped instead of written
  // beyond the array.
  if (Strip->TabCount >= Capacity) {
    return;
  }
  TAB_ENTRY &Tab = Strip->Tabs[Strip->TabCount];
  Tab.HiiHandle = Page->HiiHandle;
  Tab.PageIndex = Page->PageIndex;
  Tab.TitleStringId = Page->TitleStringId;
  if (Page->PageIndex == OwnPage) {
    // Taken before the count goes up, so it is the index of the entry just filled.
    Strip->CurrentTab = Strip->TabCount;
  }
  Strip->TabCount++;
}

UINT32 TabPageBound(VOID) {
  // TabPageInfo can answer from either source, so a walk over the indexes has to reach the end of
  // the longer one.
  UINT32 Count = SessionPageCount();
  APPLICATION_OBJECT *App = EngineApplication();
  if (App != nullptr && App->PageCount > Count) {
    Count = App->PageCount;
  }
  return Count;
}

EFI_STATUS RebuildTabs(TAB_STRIP_OBJECT *Strip) {
  // Everything is reset before the early returns, so a failed or empty rebuild leaves a strip with
  // no tabs that can still be drawn and destroyed.
  Strip->SubPage = 0;
  FreePoolAndClear(&Strip->Tabs);
  Strip->TabCount = 0;
  Strip->CurrentTab = 0;
  // One entry per page of the larger of the two page counts: every page can make one tab at most.
  UINT32 Bound = TabPageBound();
  if (Bound == 0) {
    return EFI_SUCCESS;
  }
  Strip->Tabs = static_cast<TAB_ENTRY *>(AllocateZeroPool(Bound * sizeof(TAB_ENTRY)));
  if (Strip->Tabs == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16 OwnPage = ControlDataOf(Strip)->PageIndex;
  // Order entries form the outer loop, so the tabs come out in the order of the entries and not of
  // the page table. While an order is active, a top-level page that no entry names gets no tab,
  // because the second pass adds tabs only when gTopPageOrderActive is FALSE.
  if (gTopPageOrderActive && gTopPageOrder != nullptr) {
    for (UINT32 Entry = 0; Entry < gTopPageOrderCount; Entry++) {
      const TOP_PAGE_ORDER_ENTRY &Order = gTopPageOrder[Entry];
      for (UINT32 Index = 0; Index < Bound; Index++) {
        const PAGE_INFO *Page = TabPageInfo(Index);
        if (!IsTopLevelTabPage(Page) || Page->FormId != Order.FormId) {
          continue;
        }
        // The formset GUID is kept in the page id record, not in PAGE_INFO, so a page without such
        // a record cannot match an entry.
        const PAGE_ID_INFO *Id = SessionPageId(Page->PageIdIndex);
        if (Id == nullptr || CompareMem(&Id->FormSetGuid, &Order.FormSetGuid, sizeof(EFI_GUID)) != 0) {
          continue;
        }
        // A nonzero handle narrows the match when several pages share the same GUID and form id.
        if (Order.HiiHandle != 0 && Order.HiiHandle != Page->HiiHandle) {
          continue;
        }
        // Each page is added once, however many order entries name it.
        BOOLEAN Present = FALSE;
        for (UINT32 Tab = 0; Tab < Strip->TabCount; Tab++) {
          Present = Present || Strip->Tabs[Tab].PageIndex == Page->PageIndex;
        }
        if (!Present) {
          AddTab(Strip, Bound, Page, OwnPage);
        }
      }
    }
  }
  // The second pass does two jobs: it adds the tabs in table order when no order is active, and it
  // finds the strip's own page when that page lies below a top-level one.
  for (UINT32 Index = 0; Index < Bound; Index++) {
    const PAGE_INFO *Page = TabPageInfo(Index);
    if (!IsUsableTabPage(Page)) {
      continue;
    }
    if (!gTopPageOrderActive && IsTopLevelTabPage(Page)) {
      AddTab(Strip, Bound, Page, OwnPage);
    }
    if (Page->ParentPageIndex != 0 && Page->PageIndex == OwnPage) {
      // Up the parent chain to the top-level page; its tab becomes current.
      const PAGE_INFO *Top = Page;
      // With page 7 under 4, 4 under 2 and 2 without a parent, Top goes from 7 to 4 to 2 in two
      // steps. The step limit ends the walk if the parent links form a ring, and a missing parent
      // ends it with Top null.
      for (UINT32 Steps = 0; Top != nullptr && Top->ParentPageIndex != 0 && Steps < Bound; Steps++) {
        const PAGE_INFO *Parent = nullptr;
        // A parent is matched by its PageIndex field, not by its position in the table.
        for (UINT32 Search = 0; Search < Bound && Parent == nullptr; Search++) {
          const PAGE_INFO *Candidate = TabPageInfo(Search);
          if (Candidate != nullptr && Candidate->PageIndex == Top->ParentPageIndex) {
            Parent = Candidate;
          }
        }
        Top = Parent;
      }
      // Set even if no top-level page was found; CurrentTab then stays 0. Drawing shows just the
      // current tab on such a page, and Left and Right do nothing.
      Strip->SubPage = 1;
      if (Top != nullptr) {
        for (UINT16 Tab = 0; Tab < Strip->TabCount; Tab++) {
          if (Strip->Tabs[Tab].PageIndex == Top->PageIndex) {
            Strip->CurrentTab = Tab;
            break;
          }
        }
      }
    }
  }
  return EFI_SUCCESS;
}

// Tab must be below TabCount, which the caller ensures. CurrentTab is set before the callback, so
// code that runs inside the callback already sees the new tab.
EFI_STATUS SelectTab(TAB_STRIP_OBJECT *Strip, UINT16 Tab) {
  Strip->CurrentTab = Tab;
  auto *Base = &Strip->Control.Base;
  if (Base->Callback != nullptr && Base->CallbackRecord != nullptr) {
    auto *Record = static_cast<CONTROL_CALLBACK_RECORD *>(Base->CallbackRecord);
    // The target is the page index stored in the tab, not the tab's number in the strip.
    Record->Target = Strip->Tabs[Tab].PageIndex;
    Base->Callback(Base->CallbackContext, Strip, Record);
  }
  return EFI_SUCCESS;
}

}  // namespace

//
// Tab strip.
//
EFI_STATUS EFIAPI TabStripCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(TAB_STRIP_OBJECT), gControlMethods.Base.Create, &gTabStripMethods);
}

EFI_STATUS EFIAPI TabStripDestroy(VOID *Object, BOOLEAN FreeObject) {
  if (Object == nullptr) {
    return EFI_SUCCESS;
  }
  // The array has to go first, because DestroyControl may free the object that holds the pointer.
  FreePoolAndClear(&static_cast<TAB_STRIP_OBJECT *>(Object)->Tabs);
  return DestroyControl(Object, FreeObject);
}

// A null Record refreshes a strip that was initialized before: the base step is skipped, while
// tabs and colours are rebuilt from the control data already held. That call ends with
// EFI_INVALID_PARAMETER even though the refresh was done, so its status does not tell whether the
// tabs were rebuilt.
EFI_STATUS EFIAPI TabStripInitialize(VOID *Object, VOID *Record) {
  auto *Strip = static_cast<TAB_STRIP_OBJECT *>(Object);
  if (Strip == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Record != nullptr) {
    EFI_STATUS Status = gControlMethods.Base.Initialize(Object, Record);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // Runs after the base step because it reads the strip's own page index from the control data.
  EFI_STATUS Status = RebuildTabs(Strip);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CONTROL_INFO *Info = ControlDataOf(Object);
  Info->HelpStringId = GetQuestionHelpId(Info->Opcode);
  Strip->Control.Focused = 0;
  UINT8 Colors[15];
  GetTextColors(Colors);
  // The two pairs are stored in opposite order: background then foreground for the selected tab
  // (2, 3), foreground then background for the rest of the strip (13, 14).
  Strip->SelectedBackground = Colors[2];
  Strip->SelectedForeground = Colors[3];
  Strip->Control.Foreground = Colors[13];
  Strip->Control.Background = Colors[14];
  return Record == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS EFIAPI TabStripDraw(VOID *Object) {
  auto *Strip = static_cast<TAB_STRIP_OBJECT *>(Object);
  if (Strip == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CONTROL_OBJECT *Control = &Strip->Control;
  UINT8 StripColors = static_cast<UINT8>(Control->Foreground | Control->Background);
  UINT8 SelectedColors = static_cast<UINT8>(Strip->SelectedForeground | Strip->SelectedBackground);
  // The row is cleared before the condition test, so titles from an earlier draw disappear even
  // when the strip is then not drawn.
  FillRectangle(Control->Column, Control->Row, Strip->TabWidth, 1, StripColors);
  UINT8 Condition = ControlConditionOf(Object);
  if (Condition != 0 && Condition != 3) {
    return EFI_INVALID_PARAMETER;
  }
  if (Strip->TabCount == 0) {
    WidenDirtyRows(Control->Row, Control->Row);
    // Condition 3 still draws and is handed back as the status. The value 3 has no error bit, so
    // EFI_ERROR is false for it.
    return Condition == 3 ? 3 : EFI_SUCCESS;
  }
  // A TabWidth of 78 leaves a Room of 76. The test keeps the unsigned subtraction from wrapping
  // for widths below 2.
  UINTN Room = Strip->TabWidth >= 2 ? Strip->TabWidth - 2 : 0;
  // Titles and their widths.
  auto *Titles = static_cast<CHAR16 **>(AllocateZeroPool(Strip->TabCount * sizeof(CHAR16 *)));
  if (Titles == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINT16 Tab = 0; Tab < Strip->TabCount && !EFI_ERROR(Status); Tab++) {
    CHAR16 *Title = GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Strip->Tabs[Tab].HiiHandle)),
                                 Strip->Tabs[Tab].TitleStringId, nullptr);
    if (Title == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    // The two columns are the spaces drawn around a title. With Room 20, a title of 25 columns
    // needs 27, so it is cut to 15; three dots and two spaces bring it back to 20. Room must
    // exceed 5 for the subtraction to leave anything.
    if (TextColumns(Title) + 2 > Room && Room > 5) {
      Titles[Tab] = CutWithEllipsis(Title, Room - 5);
      FreePool(Title);
      if (Titles[Tab] == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
      }
    } else {
      Titles[Tab] = Title;
    }
  }
  if (!EFI_ERROR(Status)) {
    // Groups: a tab whose need brings the running sum to the room or past it starts a new one.
    UINT16 GroupFirst = 0;
    UINT16 Groups = 0;
    UINT16 Breaks = 0;
    UINT16 ShownFirst = 0;
    UINT16 ShownGroupsBefore = 0;
    UINTN Sum = 0;
    BOOLEAN MoreAfter = FALSE;
    // Finds the group that holds the current tab. With Room 30, needs of 10, 12, 11 and 9 and
    // current tab 2, the sum reaches 22 after two tabs and 22 + 11 = 33 opens a group at tab 2.
    // The sum restarts at 11 + 2 = 13 and tab 3 still fits, so the strip shows from tab 2 with one
    // group before it and none after.
    for (UINT16 Tab = 0; Tab < Strip->TabCount; Tab++) {
      UINTN Need = TextColumns(Titles[Tab]) + 2;
      // The first tab cannot open a new group, however wide it is, so no empty group comes before
      // it.
      if (Tab != 0 && Sum + Need >= Room) {
        Breaks++;
        // Once the current tab is passed, all that matters is that more tabs follow, so the scan
        // stops at the first break.
        if (Tab > Strip->CurrentTab) {
          MoreAfter = TRUE;
          break;
        }
        Groups++;
        GroupFirst = Tab;
        Sum = Need + 2;
      } else {
        Sum += Need;
      }
      if (Tab == Strip->CurrentTab) {
        ShownFirst = GroupFirst;
        ShownGroupsBefore = Groups;
      }
    }
    UINT16 ShownCount = 0;
    Strip->FirstShownTab = ShownFirst;
    Strip->GroupsBefore = ShownGroupsBefore;
    Strip->BreaksSeen = Breaks;
    if (ShownGroupsBefore != 0 && !Strip->SubPage) {
      CHAR16 Marker[3] = {MARKER_LEFT, u' ', 0};
      // The marker goes into the strip's first column, which the tabs leave free because Position
      // starts at 1.
      DrawStringAt(Control->Column, Control->Row, Marker, StripColors);
    }
    UINTN Position = 1;
    Sum = 0;
    for (UINT16 Tab = ShownFirst; Tab < Strip->TabCount; Tab++) {
      UINTN Need = TextColumns(Titles[Tab]) + 2;
      // The first tab of the group is exempt, so at least one tab is tried even in a strip
      // narrower than its title.
      if (Tab != ShownFirst && Sum + Need >= Room) {
        break;
      }
      Sum += Need;
      ShownCount++;
      BOOLEAN Current = Tab == Strip->CurrentTab;
      CHAR16 *Text = nullptr;
      BOOLEAN Last = FALSE;
      // Serves very narrow strips. At TabWidth 7 the Room is 5, so the titles above were left
      // whole; a need of 12 at position 1 passes the edge and Cut becomes 0, which asks for no
      // more than dots and spaces.
      if (Position + Need > Strip->TabWidth) {
        UINTN Cut = Strip->TabWidth > Position + 7 ? Strip->TabWidth - Position - 7 : 0;
        CHAR16 *Short = CutWithEllipsis(Titles[Tab], Cut);
        Text = Compose(u" ", Short, u" ");
        FreePool(Short);
        Last = TRUE;
      } else {
        Text = Compose(u" ", Titles[Tab], u" ");
      }
      if (Text == nullptr) {
        // The loop is left by break and not by return, so the titles and their array are still
        // freed below.
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      // On a subpage the other tabs keep their columns and count as shown, but are not written, so
      // the current title stays where it would stand among them.
      if (Current || !Strip->SubPage) {
        DrawStringAt(Control->Column + Position, Control->Row, Text, Current ? SelectedColors : StripColors);
      }
      FreePool(Text);
      Position += Need;
      if (Last) {
        break;
      }
    }
    Strip->ShownTabCount = ShownCount;
    if (MoreAfter && !Strip->SubPage) {
      CHAR16 Marker[2] = {MARKER_RIGHT, 0};
      // This marker goes to the last screen column, not to the strip's own right edge.
      DrawStringAt(gMaxColumns - 1, Control->Row, Marker, StripColors);
    }
  }
  for (UINT16 Tab = 0; Tab < Strip->TabCount; Tab++) {
    FreePool(Titles[Tab]);
  }
  FreePool(Titles);
  WidenDirtyRows(Control->Row, Control->Row);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Condition == 3 ? 3 : EFI_SUCCESS;
}

// EFI_UNSUPPORTED means the strip did not take the action; EFI_SUCCESS means the key was used up,
// even when no page changes.
EFI_STATUS EFIAPI TabStripHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  auto *Strip = static_cast<TAB_STRIP_OBJECT *>(Object);
  if (Strip == nullptr || Action == nullptr || Action->Kind == ACTION_KIND_TIMER) {
    return EFI_UNSUPPORTED;
  }
  APPLICATION_OBJECT *App = EngineApplication();
  PAGE_OBJECT *Page = App != nullptr ? ApplicationPage(App->CurrentPage) : nullptr;
  // While a modal page is current, the strip takes no keys, so Left and Right cannot leave that
  // page.
  if (Page == nullptr || (PageInfoOf(Page)->PageFlags & PAGE_FLAG_MODAL) != 0) {
    return EFI_UNSUPPORTED;
  }
  if (Action->Kind != ACTION_KIND_KEY) {
    return EFI_UNSUPPORTED;
  }
  KEY_ACTION Key = ActionToKeyAction(Action);
  if (Key != KEY_ACTION_LEFT && Key != KEY_ACTION_RIGHT) {
    return EFI_UNSUPPORTED;
  }
  if (Strip->SubPage || Strip->TabCount == 0) {
    return EFI_SUCCESS;
  }
  UINT16 Tab = Strip->CurrentTab;
  if (Key == KEY_ACTION_LEFT) {
    // Both directions wrap: with four tabs, Left from tab 0 goes to 3 and Right from tab 3 goes to
    // 0.
    Tab = Tab == 0 ? static_cast<UINT16>(Strip->TabCount - 1) : static_cast<UINT16>(Tab - 1);
  } else {
    Tab = Tab + 1 >= Strip->TabCount ? 0 : static_cast<UINT16>(Tab + 1);
  }
  return SelectTab(Strip, Tab);
}

EFI_STATUS EFIAPI TabStripSetFocus(VOID *Object, BOOLEAN Focused) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  static_cast<CONTROL_OBJECT *>(Object)->Focused = Focused ? 1 : 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TabStripSetDimensions(VOID *Object, UINT16 Width, UINT16 Height) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 Narrow = Width >= 2 ? static_cast<UINT16>(Width - 2) : 0;
  // TabWidth is a byte, so it is capped at 255, while the base class gets the full narrowed width.
  // A Width of 80 gives 78 to both; 300 gives 255 here and 298 to the base.
  static_cast<TAB_STRIP_OBJECT *>(Object)->TabWidth = static_cast<UINT8>(Narrow > 0xFF ? 0xFF : Narrow);
  return gControlMethods.SetDimensions(Object, Narrow, Height);
}

EFI_STATUS EFIAPI SetTabWidth(VOID *Object, UINT16 Width) {
  if (Object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Same arithmetic as in TabStripSetDimensions, but the base control's width is left alone.
  UINT16 Narrow = Width >= 2 ? static_cast<UINT16>(Width - 2) : 0;
  static_cast<TAB_STRIP_OBJECT *>(Object)->TabWidth = static_cast<UINT8>(Narrow > 0xFF ? 0xFF : Narrow);
  return EFI_SUCCESS;
}

// The entries are matched by position. The common control methods come first, and the strip's own
// SetTabWidth follows them.
TAB_STRIP_METHODS gTabStripMethods = {
    {{TabStripCreate, TabStripDestroy, TabStripInitialize, TabStripDraw, TabStripHandleAction, ControlForwardSetCallback},
     TabStripSetFocus,
     ControlForwardSetPosition,
     TabStripSetDimensions,
     ControlForwardSetAttributes,
     GetControlHeightReturnUnsupported},
    SetTabWidth,
};

//
// Submenu.
//
EFI_STATUS EFIAPI SubmenuCreate(VOID **Object) {
  return CreateDerivedObject(Object, sizeof(SUBMENU_OBJECT), gControlMethods.Base.Create, &gSubmenuMethods);
}

EFI_STATUS EFIAPI SubmenuInitialize(VOID *Object, VOID *Record) {
  EFI_STATUS Status = gControlMethods.Base.Initialize(Object, Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Submenu = static_cast<SUBMENU_OBJECT *>(Object);
  CONTROL_INFO *Info = ControlDataOf(Object);
  // A help id supplied by the record is kept; the opcode is asked just when there is none.
  if (Info->HelpStringId == 0) {
    Info->HelpStringId = GetQuestionHelpId(Info->Opcode);
  }
  Submenu->RefreshCountdown = static_cast<UINT8>((Info->ControlFlags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
  Submenu->ValueColumn = static_cast<UINT8>(gValueColumn);
  Submenu->Style = 0;
  Submenu->Control.Focused = 0;
  UINT8 Colors[15];
  GetTextColors(Colors);
  // The output numbers in the header count from 1, so its output 10 is Colors[9].
  Submenu->PromptFocusedForeground = Colors[9];
  Submenu->PromptForeground = Colors[10];
  Submenu->FocusedForeground = Colors[5];
  Submenu->FocusedBackground = Colors[4];
  Submenu->NormalForeground = Colors[7];
  Submenu->NormalBackground = Colors[6];
  Submenu->Control.Foreground = Colors[1];
  Submenu->Control.Background = Colors[0];
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SubmenuDraw(VOID *Object) {
  auto *Submenu = static_cast<SUBMENU_OBJECT *>(Object);
  if (Submenu == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CONTROL_OBJECT *Control = &Submenu->Control;
  UINT8 Condition = ControlConditionOf(Object);
  if (Condition != 0 && Condition != 3) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Foreground = Control->Focused ? Submenu->PromptFocusedForeground : Submenu->PromptForeground;
  // Focus wins over greying: a focused submenu with condition 3 keeps its focused prompt colour.
  if (Condition == 3 && !Control->Focused) {
    Foreground = 8;
  }
  CHAR16 *Prompt = ControlPromptText(Object);
  if (Prompt == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const CHAR16 Marker[3] = {MARKER_RIGHT, u' ', 0};
  UINT8 Background = Control->Focused ? Submenu->FocusedBackground : Submenu->NormalBackground;
  // The marker stands in the two columns left of the prompt, or at column 0 when there is no room
  // for that.
  UINTN MarkerColumn = Control->Column >= 2 ? Control->Column - 2 : 0;
  if (Control->Height < 2) {
    if (!Control->Focused && Condition != 3) {
      Foreground = 1;
    }
    CHAR16 *Text = Compose(Marker, Prompt, nullptr);
    // The two marker columns lie left of the control, so they are taken off before the comparison.
    // With Width 40 and a 50-column prompt, the text is cut to 38 columns plus three dots; 39 of
    // those 41 columns fall inside the control.
    if (Text != nullptr && Control->Width > 2 && TextColumns(Text) - 2 > Control->Width) {
      CHAR16 *Cut = CutWithEllipsis(Text, Control->Width - 2);
      FreePool(Text);
      Text = Cut;
    }
    if (Text == nullptr) {
      FreePool(Prompt);
      return EFI_OUT_OF_RESOURCES;
    }
    DrawStringAt(MarkerColumn, Control->Row, Text, static_cast<UINT8>(Foreground | Background));
    FreePool(Text);
  } else {
    // The prompt is wrapped without the marker, so its later lines align with the first one; the
    // marker is then added on the first row.
    DrawWrappedStringAt(Control->Column, Control->Row, Control->Width, Control->Height, Prompt,
                        static_cast<UINT8>(Foreground | Background));
    DrawStringAt(MarkerColumn, Control->Row, Marker, static_cast<UINT8>(Foreground | Background));
  }
  FreePool(Prompt);
  WidenDirtyRows(Control->Row, Control->Row);
  return Condition == 3 ? 3 : EFI_SUCCESS;
}

EFI_STATUS EFIAPI SubmenuHandleAction(VOID *Object, ACTION_OBJECT *Action) {
  auto *Submenu = static_cast<SUBMENU_OBJECT *>(Object);
  if (Submenu == nullptr || Action == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Action->Kind == ACTION_KIND_TIMER) {
    // With a refresh value of 3, the first two ticks return EFI_INVALID_PARAMETER and the third
    // reloads the counter and returns EFI_SUCCESS. A counter of 0 stays off.
    if (Submenu->RefreshCountdown != 0) {
      Submenu->RefreshCountdown--;
      if (Submenu->RefreshCountdown == 0) {
        Submenu->RefreshCountdown = static_cast<UINT8>(
            (ControlDataOf(Object)->ControlFlags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT);
        return EFI_SUCCESS;
      }
    }
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Enter = (Action->Kind == ACTION_KIND_KEY && ActionToKeyAction(Action) == KEY_ACTION_ENTER) ||
                  IsClickInsideControl(Object, Action);
  // A click counts as Enter, but just for a submenu that already has the focus.
  if (!Submenu->Control.Focused || !Enter) {
    return EFI_INVALID_PARAMETER;
  }
  CONTROL_INFO *Info = ControlDataOf(Object);
  auto *Base = &Submenu->Control.Base;
  auto *Record = static_cast<CONTROL_CALLBACK_RECORD *>(Base->CallbackRecord);
  // The page switch is requested before the driver is asked; a refusal is undone below by a second
  // call that targets the submenu's own page.
  if (Base->Callback != nullptr && Record != nullptr) {
    Record->Target = Info->DestinationPageIndex;
    SaveControlOldValue(nullptr);
    Base->Callback(Base->CallbackContext, Object, Record);
  }
  if ((Info->ControlFlags & CONTROL_FLAG_CALLBACK) != 0) {
    // Copied before the driver runs, because they are needed after it and Info is not read again
    // once the driver has been called.
    UINT16 OwnPage = Info->PageIndex;
    UINT64 HiiHandle = Info->HiiHandle;
    UINT16 QuestionId = Info->QuestionId;
    EFI_STATUS Status = InvokeDriverCallback(Info, QuestionId, DRIVER_CALLBACK_CHANGED);
    // EFI_INVALID_PARAMETER from the driver callback is not taken as a refusal, so handling goes
    // on as after a success.
    if (EFI_ERROR(Status) && Status != EFI_INVALID_PARAMETER) {
      // The driver refused: the frame stays on (or returns to) the submenu's own page.
      if (Base->Callback != nullptr && Record != nullptr) {
        Record->Target = OwnPage;
        Base->Callback(Base->CallbackContext, Object, Record);
      }
      return EFI_SUCCESS;
    }
    // The control is looked up again by handle and question id rather than trusting the old
    // pointer. When the current page has no such submenu, nothing is left to do.
    Object = FindControlOnCurrentPage(CONTROL_TYPE_SUBMENU, HiiHandle, QuestionId);
    if (Object == nullptr) {
      return EFI_SUCCESS;
    }
  }
  (VOID) HandleSpecialControlAction(ControlDataOf(Object));  // The submenu does not use its answer.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SubmenuGetControlHeight(VOID *Object, VOID *Frame, UINT16 *Height) {
  if (Object == nullptr || Height == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Prompt = ControlPromptText(Object);
  if (Prompt == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const CHAR16 Marker[3] = {MARKER_RIGHT, u' ', 0};
  CHAR16 *Text = Compose(Marker, Prompt, nullptr);
  FreePool(Prompt);
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Without a frame, or with one no wider than the indent, the text is wrapped at one column,
  // which avoids an unsigned wrap. With a frame of 60 and an indent of 4 it is wrapped at 56.
  UINTN Width = Frame != nullptr ? static_cast<CONTROL_OBJECT *>(Frame)->Width : 0;
  *Height = WrappedLineCount(Text, Width > gControlIndent ? Width - gControlIndent : 1);
  FreePool(Text);
  return EFI_SUCCESS;
}

// The submenu holds no allocations of its own, so the common DestroyControl serves it unchanged.
CONTROL_METHODS gSubmenuMethods = {
    {SubmenuCreate, DestroyControl, SubmenuInitialize, SubmenuDraw, SubmenuHandleAction, ControlForwardSetCallback},
    SetFocusIfEnabled,
    ControlForwardSetPosition,
    ControlForwardSetDimensions,
    ControlForwardSetAttributes,
    SubmenuGetControlHeight,
};

// Forgets the page order without freeing the array, so its memory stays with whoever set it.
VOID ResetNavigationControlState(VOID) {
  gTopPageOrderActive = FALSE;
  gTopPageOrderCount = 0;
  gTopPageOrder = nullptr;
}
