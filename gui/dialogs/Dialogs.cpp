// The GUI's modal dialogs. Each dialog shows its page of layout nodes over the current page,
// clears the primary-held flag (the press that opened it must not act in it), runs a nested
// modal loop until one of its buttons or Esc ends it, and shows the current page again.
#include "gui/dialogs/Dialogs.h"

#include "engine/HiiStrings.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/text/PopupClasses.h"
#include "gui/app/Application.h"
#include "gui/app/Widget.h"
#include "gui/widgets/ListBox.h"
#include "gui/window/Window.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "screens/layout/LayoutServices.h"


namespace {

//
// Page tables. The three pages share one look: a 1024 x 768 page, a black backdrop at alpha 70,
// a dark grey band, white text, 130 x 35 buttons in the confirmation popup's colours.
//
constexpr UINT32 kWhite = 0xFFFFFFFF;
constexpr UINT32 kBand = 0xFF2B2C2D;
constexpr UINT32 kButtonGrey = 0xFF727271;
constexpr UINT32 kButtonAccent = 0xFF1CECFE;

// Spreads the value over four bytes, lowest first, so P(16385, 303, 1024) stores 00 04 00 00.
// Being constexpr, it lets the tables below be built at compile time.
constexpr LAYOUT_PROPERTY P(UINT32 Node, UINT32 Code, UINT32 Value) {
  return {Node, Code, {static_cast<UINT8>(Value), static_cast<UINT8>(Value >> 8), static_cast<UINT8>(Value >> 16),
                       static_cast<UINT8>(Value >> 24)}};
}
// Code 0 closes one node's run of properties, and the run of node 0 closes a whole table. A new
// node's entries therefore go before End(0), with their own End behind them.
constexpr LAYOUT_PROPERTY End(UINT32 Node) { return {Node, 0, {}}; }

// Popup list.
constexpr UINTN kPopupListRows = 11;
constexpr UINT32 kPopupListBoxLocalId = 21;
constexpr UINT32 kPopupListTitleLocalId = 20;
constexpr UINT32 kPopupListLegendLocalId = 27;
// The last three columns tie a row to the rest: the parent's local id (0 for the page itself), the
// row's own local id, and the node id by which the property table addresses it. The list box, for
// example, sits in container 25, is found in code as 21 and takes its properties as 16384. The
// strings 120 and 75 are replaced for each list by SetPopupListTexts, except that 75 stays when
// the request has no legend.
const LAYOUT_ITEM kPopupListTable[kPopupListRows] = {
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_POPUP_PAGE, 0, 17, 16385},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_IMAGE_VIEW, 17, 18, 16386},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_SCROLL_PANEL, 17, 24, 24},
    {nullptr, 120, 0, 105, LAYOUT_WIDGET_TEXT_LABEL, 24, kPopupListTitleLocalId, 16388},
    {nullptr, 75, 0, 105, LAYOUT_WIDGET_TEXT_LABEL, 24, kPopupListLegendLocalId, 16394},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_HORIZONTAL_RULE, 24, 26, 16393},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_PAGE_CONTAINER, 24, 25, 16392},
    {nullptr, 0, 0, 106, LAYOUT_WIDGET_LIST_BOX, 25, kPopupListBoxLocalId, 16384},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_PAGE_CONTAINER, 25, 28, 16395},
    {OnPopupListOk, STRING_ID_BUTTON_OK, 0, 105, LAYOUT_WIDGET_BUTTON, 28, 22, 16389},
    {OnPopupListCancel, STRING_ID_BUTTON_CANCEL, 0, 105, LAYOUT_WIDGET_BUTTON, 28, 23, 16390},
};
// Positions count from the parent, and the sizes depend on each other: the button strip 16395
// starts at 300, just where the list of height 300 ends, and 300 + 65 stays within the 370 of
// container 16392. A taller list means moving the strip and enlarging the container and the panel
// too.
const LAYOUT_PROPERTY kPopupListProperties[] = {
    P(16385, 301, 0), P(16385, 302, 0), P(16385, 303, 1024), P(16385, 304, 768), End(16385),
    P(16386, 303, 1024), P(16386, 304, 768), P(16386, 306, 0xFF000000), P(16386, 329, 70), End(16386),
    P(24, 301, 256), P(24, 302, 150), P(24, 303, 512), P(24, 304, 470), P(24, 306, kBand), End(24),
    P(16388, 301, 0), P(16388, 302, 10), P(16388, 303, 512), P(16388, 304, 30), P(16388, 310, 18),
    P(16388, 305, kWhite), End(16388),
    P(16394, 301, 0), P(16394, 302, 45), P(16394, 303, 512), P(16394, 304, 24), P(16394, 310, 14),
    P(16394, 305, kWhite), End(16394),
    P(16393, 301, 0), P(16393, 302, 75), P(16393, 303, 512), P(16393, 304, 1), End(16393),
    P(16392, 301, 0), P(16392, 302, 85), P(16392, 303, 512), P(16392, 304, 370), End(16392),
    P(16384, 301, 0), P(16384, 302, 0), P(16384, 303, 512), P(16384, 304, 300), P(16384, 305, kWhite),
    P(16384, 310, 14), End(16384),
    P(16395, 301, 0), P(16395, 302, 300), P(16395, 303, 512), P(16395, 304, 65), End(16395),
    P(16389, 301, 240), P(16389, 302, 15), P(16389, 303, 130), P(16389, 304, 35), P(16389, 305, kWhite),
    P(16389, 393, 1), P(16389, 1005, kButtonGrey), P(16389, 1006, kButtonAccent), P(16389, 1008, kButtonAccent), End(16389),
    P(16390, 301, 380), P(16390, 302, 15), P(16390, 303, 130), P(16390, 304, 35), P(16390, 305, kWhite),
    P(16390, 393, 1), P(16390, 1005, kButtonGrey), P(16390, 1006, kButtonAccent), P(16390, 1008, kButtonAccent), End(16390),
    End(0),
};

// BuildStaticLayoutPage takes this function to give each row its item kind; rows without one get
// 0. The list box starts as 0x1001E, but AttachPopupListControl puts item data of kind 0x10002 in
// its place.
UINT32 PopupListKindOf(const LAYOUT_ITEM *Entry) {
  switch (Entry->LocalId) {
    case 17:
      return 0x10160;
    case kPopupListBoxLocalId:
      return 0x1001E;
    case kPopupListTitleLocalId:
    case kPopupListLegendLocalId:
    case 22:
    case 23:
      return 0x10030;
    default:
      return 0;
  }
}

// Progress box.
constexpr UINTN kProgressRows = 7;
constexpr UINT32 kProgressBarLocalId = 75;
// The three labels carry no string of their own, since SetProgressPageTexts sets them for each
// call. The bar's value kind 113 is the signed 64-bit one and has to match gProgressValue, which
// is an INT64 cell.
const LAYOUT_ITEM kProgressTable[kProgressRows] = {
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_PAGE_CONTAINER, 0, 69, 4096},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_IMAGE_VIEW, 69, 70, 4097},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_IMAGE_VIEW, 69, 71, 4098},
    {nullptr, 0, 0, 105, LAYOUT_WIDGET_TEXT_LABEL, 69, 72, 4099},
    {nullptr, 0, 0, 105, LAYOUT_WIDGET_TEXT_LABEL, 69, 73, 4100},
    {nullptr, 0, 0, 105, LAYOUT_WIDGET_TEXT_LABEL, 69, 74, 4101},
    {nullptr, 0, 0, 113, LAYOUT_WIDGET_PROGRESS_BAR, 69, kProgressBarLocalId, 4102},
};
const LAYOUT_PROPERTY kProgressProperties[] = {
    P(4096, 301, 0), P(4096, 302, 0), P(4096, 303, 1024), P(4096, 304, 768), End(4096),
    P(4097, 303, 1024), P(4097, 304, 768), P(4097, 306, 0xFF000000), P(4097, 329, 70), End(4097),
    P(4098, 302, 229), P(4098, 303, 1024), P(4098, 304, 300), P(4098, 306, kBand), End(4098),
    P(4099, 301, 225), P(4099, 302, 254), P(4099, 303, 600), P(4099, 304, 30), P(4099, 310, 18),
    P(4099, 305, kWhite), End(4099),
    P(4100, 301, 225), P(4100, 302, 304), P(4100, 303, 600), P(4100, 304, 90), P(4100, 310, 14),
    P(4100, 305, kWhite), End(4100),
    P(4101, 301, 300), P(4101, 302, 404), P(4101, 303, 400), P(4101, 304, 30), P(4101, 310, 14),
    P(4101, 305, kWhite), End(4101),
    P(4102, 301, 300), P(4102, 302, 450), P(4102, 303, 400), P(4102, 304, 30), End(4102),
    End(0),
};

// The page's kind 0x10120 is also what SetProgressPageTexts tests before it touches the labels, so
// the two places must change together.
UINT32 ProgressKindOf(const LAYOUT_ITEM *Entry) {
  switch (Entry->LocalId) {
    case 69:
      return 0x10120;
    case 72:
    case 73:
    case 74:
      return 0x10030;
    case kProgressBarLocalId:
      return 0x10121;
    default:
      return 0;
  }
}

// Text input.
constexpr UINTN kTextInputRows = 8;
constexpr UINT32 kTextInputEditId = 40966;
// ShowTextInputDialog writes the title and prompt into these two strings before it builds the
// page, which is why the table can name them as constants.
constexpr UINT16 kStringEditTitle = 503;
constexpr UINT16 kStringEditPrompt = 504;
// The edit box and Cancel share OnTextInputClose, while OK goes through OnTextInputOk, which sends
// Enter to the edit box instead of ending the dialog itself.
const LAYOUT_ITEM kTextInputTable[kTextInputRows] = {
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_POPUP_PAGE, 0, 36864, 40960},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_IMAGE_VIEW, 36864, 36865, 40961},
    {nullptr, 0, 0, 0, LAYOUT_WIDGET_IMAGE_VIEW, 36864, 36866, 40962},
    {nullptr, kStringEditTitle, 0, 105, LAYOUT_WIDGET_TEXT_LABEL, 36864, 36868, 40964},
    {nullptr, kStringEditPrompt, 0, 105, LAYOUT_WIDGET_TEXT_LABEL, 36864, 36869, 40965},
    {OnTextInputClose, 0, 0, 105, LAYOUT_WIDGET_EDIT_BOX, 36864, 36870, kTextInputEditId},
    {OnTextInputOk, STRING_ID_BUTTON_OK, 0, 105, LAYOUT_WIDGET_BUTTON, 36864, 36871, 40967},
    {OnTextInputClose, STRING_ID_BUTTON_CANCEL, 0, 105, LAYOUT_WIDGET_BUTTON, 36864, 36872, 40968},
};
// The controls are children of the page and not of the band 40962, so their positions count from
// the page: the band reaches from 229 to 579, and the buttons at 526 with height 35 end at 561,
// inside it.
const LAYOUT_PROPERTY kTextInputProperties[] = {
    P(40960, 301, 0), P(40960, 302, 0), P(40960, 303, 1024), P(40960, 304, 768), End(40960),
    P(40961, 303, 1024), P(40961, 304, 768), P(40961, 306, 0xFF000000), P(40961, 329, 70), End(40961),
    P(40962, 302, 229), P(40962, 303, 1024), P(40962, 304, 350), P(40962, 306, kBand), End(40962),
    P(40964, 301, 222), P(40964, 302, 239), P(40964, 303, 600), P(40964, 304, 30), P(40964, 310, 18),
    P(40964, 305, kWhite), End(40964),
    P(40965, 301, 222), P(40965, 302, 275), P(40965, 303, 600), P(40965, 304, 24), P(40965, 310, 14),
    P(40965, 305, kWhite), End(40965),
    P(40966, 301, 222), P(40966, 302, 475), P(40966, 303, 522), P(40966, 304, 30), P(40966, 310, 14), End(40966),
    P(40967, 301, 470), P(40967, 302, 526), P(40967, 303, 130), P(40967, 304, 35), P(40967, 305, kWhite),
    P(40967, 393, 1), P(40967, 1005, kButtonGrey), P(40967, 1006, kButtonAccent), P(40967, 1008, kButtonAccent), End(40967),
    P(40968, 301, 610), P(40968, 302, 526), P(40968, 303, 130), P(40968, 304, 35), P(40968, 305, kWhite),
    P(40968, 393, 1), P(40968, 1005, kButtonGrey), P(40968, 1006, kButtonAccent), P(40968, 1008, kButtonAccent), End(40968),
    End(0),
};

UINT32 TextInputKindOf(const LAYOUT_ITEM *Entry) {
  switch (Entry->LocalId) {
    case 36864:
      return 0x10100;
    case 36870:
      return 0x1001F;
    case 36871:
    case 36872:
      return 0x10015;
    case 36868:
    case 36869:
      return 0x10013;
    default:
      return 0;
  }
}

//
// Module state.
//
LAYOUT_NODE *mPopupListNodes = nullptr;
// The node arrays are owned by this module. The public page pointers, such as gProgressPage, only
// point at the first node of an array, so whoever frees an array must clear its page pointer as
// well.
LAYOUT_NODE *mProgressNodes = nullptr;
LAYOUT_NODE *mTextInputNodes = nullptr;
// The item data that AttachPopupListControl put on the list box (the node's own was freed).
LAYOUT_ITEM_DATA *mPopupListAttached = nullptr;
// Scratch records: by id and text, by two ids, by two texts, the progress box; and the popup
// list's title and legend, and the empty list's notice.
MESSAGE_BOX_TEXT mByIdBox;
MESSAGE_BOX_TEXT mByStringIdsBox;
MESSAGE_BOX_TEXT mByTextsBox;
MESSAGE_BOX_TEXT mProgressBox;
MESSAGE_BOX_TEXT mPopupListBox;
MESSAGE_BOX_TEXT mNoFileBox;
// 0 means that no percent string has been added yet. ShowProgressBox adds it on the first update
// and overwrites the same string afterwards.
UINT16 mPercentStringId = 0;
// Set by RunPopupList when the list could not be offered for want of memory.
BOOLEAN mPopupListOutOfResources = FALSE;
constexpr UINT16 kStringProgressTitle = 118;
constexpr UINT16 kStringProgressText = 119;

const EFI_HII_HANDLE kDriverPackage = ENGINE_HII_HANDLE;

// Sets the package handle only. The string ids in the record survive on purpose of reuse: the next
// SetDriverString call gets the id of the last one and overwrites that string.
VOID InitBox(MESSAGE_BOX_TEXT *Box) { Box->HiiHandle = ~static_cast<UINT64>(0); }

// Writes a text into the driver's package and returns the id to use from then on. A null text is
// stored as an empty one. On failure the id passed in comes back, so a record keeps the id it had,
// or 0 if it never had one.
UINT16 SetDriverString(UINT16 StringId, const CHAR16 *Text) {
  EFI_STRING_ID Id = SetStringAllLanguages(kDriverPackage, StringId, Text != nullptr ? Text : u"");
  return Id == INVALID_STRING_ID ? StringId : static_cast<UINT16>(Id);
}

// Searches depth first, the start node included, and returns the first match. A null start gives
// null, so callers can pass the pointer of a page that has not been built.
LAYOUT_NODE *NodeByLocalId(LAYOUT_NODE *Node, UINT32 LocalId) {
  if (Node == nullptr) {
    return nullptr;
  }
  if (Node->LocalId == LocalId) {
    return Node;
  }
  for (LAYOUT_NODE *Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling) {
    LAYOUT_NODE *Found = NodeByLocalId(Child, LocalId);
    if (Found != nullptr) {
      return Found;
    }
  }
  return nullptr;
}

// Item data can be absent in two ways, as null or as the LAYOUT_NO_ITEM_DATA marker, and both must
// be ruled out before the pointer is followed. The cast is unchecked: the caller has to know that
// the node's kind data begins with this layout.
LAYOUT_STATIC_KIND_DATA *KindOfNode(LAYOUT_NODE *Node) {
  if (Node == nullptr || Node->ItemData == nullptr || Node->ItemData == LAYOUT_NO_ITEM_DATA) {
    return nullptr;
  }
  return static_cast<LAYOUT_STATIC_KIND_DATA *>(Node->ItemData->KindData);
}

// A label or button takes a string id and is redrawn at the next refresh.
VOID SetNodeString(LAYOUT_NODE *Node, UINT16 StringId) {
  LAYOUT_STATIC_KIND_DATA *Kind = KindOfNode(Node);
  // A missing node or one without kind data is skipped silently, which lets callers pass the
  // result of NodeByLocalId straight in.
  if (Kind != nullptr) {
    Kind->StringId = StringId;
    Node->DirtyLevel = LAYOUT_DIRTY_REDRAW;
  }
}

// The common tail of every modal dialog.
VOID RunDialogPage(LAYOUT_NODE *Page) {
  // The button handlers end the loop only while this flag is 1, so it has to be set before the
  // page can receive input.
  gDialogActive = 1;
  ShowLayoutPage(Page, nullptr);
  CApplication *Application = GetApplication();
  // Without an application there is no loop to run: the page is put up and the current page
  // follows at once.
  if (Application != nullptr) {
    Application->PrimaryHeld = 0;
    RunModalLoop(Application);
  }
  // The flag drops once the loop has returned, and then the page below is shown again. This relies
  // on gCurrentPageNode still naming that page, not the dialog's.
  gDialogActive = 0;
  ShowLayoutPage(gCurrentPageNode, gCurrentPageFocus);
}

// The widgets are detached while their nodes still exist, and only then are the nodes freed. Count
// must be the row count the array was built with. A page that was never built is skipped.
VOID DropPage(LAYOUT_NODE **Nodes, UINTN Count) {
  if (*Nodes != nullptr) {
    DetachLayoutWidgets(&(*Nodes)[0]);
    FreeStaticLayoutPage(Nodes, Count);
  }
}

VOID DropPopupListPage(VOID) {
  if (mPopupListNodes == nullptr) {
    return;
  }
  // The attached item data is the list's own copy; the page's free must not take its kind data
  // (an engine control's).
  LAYOUT_NODE *Box = NodeByLocalId(&mPopupListNodes[0], kPopupListBoxLocalId);
  if (Box != nullptr && mPopupListAttached != nullptr && Box->ItemData == mPopupListAttached) {
    Box->ItemData = nullptr;
  }
  // Frees the record alone. Its KindData pointer was copied from another control and stays with
  // that one.
  FreePoolAndClear(&mPopupListAttached);
  DropPage(&mPopupListNodes, kPopupListRows);
  gPopupListPage = nullptr;
}

VOID FreePopupListStrings(VOID) {
  FreePoolAndClear(&gPopupListStringIds);
}

// Every link from the application to the device's function can be missing, and the call then does
// nothing. A failure of the device is ignored, as the dialogs work without it.
VOID SetCursorState(UINT32 State) {
  CApplication *Application = PeekApplication();
  GUI_POINTER_DEVICE *Device = Application != nullptr ? Application->PointerDevice : nullptr;
  if (Device != nullptr && Device->Protocol != nullptr && Device->Protocol->SetCursorState != nullptr) {
    (void)Device->Protocol->SetCursorState(Device->Protocol, State);
  }
}

// Does nothing while there is no root widget, cursor widget or window for it.
VOID ShowCursorWindow(UINT8 Visible) {
  CRootWidget *Root = GetRootWidget();
  CWindow *Cursor = Root != nullptr && Root->CursorWidget != nullptr ? Root->CursorWidget->GetWindow() : nullptr;
  if (Cursor != nullptr) {
    Cursor->SetVisible(Visible);
  }
}

// "Progress: N%" (N at most 99), then the dots of a full percent.
CHAR16 *PercentText(UINTN Percent) {
  // The 32 characters cover the longest text: 10 for the prefix, 2 digits, the percent sign and 3
  // dots make 16, plus the terminator, which the zeroed pool supplies. The caller frees the
  // buffer.
  auto *Text = static_cast<CHAR16 *>(AllocateZeroPool(32 * sizeof(CHAR16)));
  if (Text == nullptr) {
    return nullptr;
  }
  // The number stops at 99 even when the work is done: 7 gives "Progress: 7%", while 100 gives
  // "Progress: 99%" followed by the dots.
  UINTN Shown = Percent < 99 ? Percent : 99;
  UINTN Length = 0;
  for (const CHAR16 *Each = u"Progress: "; *Each != 0; Each++) {
    Text[Length++] = *Each;
  }
  if (Shown >= 10) {
    Text[Length++] = static_cast<CHAR16>(u'0' + Shown / 10);
  }
  Text[Length++] = static_cast<CHAR16>(u'0' + Shown % 10);
  Text[Length++] = u'%';
  if (Percent >= 100) {
    for (UINT8 Dot = 0; Dot < gProgressDots; Dot++) {
      Text[Length++] = u'.';
    }
    // The counter runs 0, 1, 2, 3 and back to 0, so repeated calls at 100 percent show a moving
    // row of none to three dots. It is kept between calls for that reason.
    gProgressDots = static_cast<UINT8>((gProgressDots + 1) % 4);
  }
  return Text;
}

}  // namespace

// Only raises the exit flag. The loop is still on the stack below the calling handler, so the rest
// of that handler runs before RunDialogPage goes on after the loop.
VOID EndModalLoop(VOID) {
  CApplication *Application = PeekApplication();
  if (Application != nullptr) {
    Application->ModalExitFlag = 1;
  }
}

//
// Message boxes.
//

UINT32 ShowMessageBox(const MESSAGE_BOX_TEXT *Box, UINT8 Type) {
  gDialogActive = 1;
  // 1 is the preset answer. It is returned unless something changes it while the dialog runs, and
  // also when the popup page cannot be built.
  gMessageBoxResult = 1;
  if (gConfirmPopupRoot == nullptr && EFI_ERROR(BuildConfirmPopupPage())) {
    gDialogActive = 0;
    return gMessageBoxResult;
  }
  LAYOUT_PROPERTY *OkX = ConfirmPopupOkXProperty();
  if (Type == MESSAGE_BOX_OK) {
    // The OK form alters the page itself, so it starts from a freshly built one. Cancel is taken
    // out, the first button's X value is changed, and only then are the properties applied,
    // because ApplyLayoutProperties reads the changed table.
    if (EFI_ERROR(BuildConfirmPopupPage())) {
      gDialogActive = 0;
      return gMessageBoxResult;
    }
    RemoveLayoutChild(gConfirmPopupRoot, NodeByLocalId(gConfirmPopupRoot, CONFIRM_LOCAL_CANCEL));
    if (OkX != nullptr) {
      UINT32 X = 480;
      // The property holds its value as bytes, so the number is copied in whole: 480 becomes E0 01
      // 00 00, the same order that P produces.
      CopyMem(OkX->Value, &X, sizeof(X));
    }
    ApplyLayoutProperties(gConfirmPopupRoot, ConfirmPopupProperties());
    FillConfirmPopup(Box, CONFIRM_ACTION_MESSAGE_BOX);
  } else if (Type == MESSAGE_BOX_YES_NO) {
    // The yes/no form keeps both buttons of the existing page and changes their strings and action
    // in place, without FillConfirmPopup.
    SetNodeString(NodeByLocalId(gConfirmPopupRoot, CONFIRM_LOCAL_TITLE), Box->TitleStringId);
    SetNodeString(NodeByLocalId(gConfirmPopupRoot, CONFIRM_LOCAL_QUESTION), Box->TextStringId);
    for (UINT32 LocalId : {CONFIRM_LOCAL_OK, CONFIRM_LOCAL_CANCEL}) {
      LAYOUT_NODE *Button = NodeByLocalId(gConfirmPopupRoot, LocalId);
      SetNodeString(Button, LocalId == CONFIRM_LOCAL_OK ? STRING_ID_BUTTON_YES : STRING_ID_BUTTON_NO);
      // The same kind data is seen through two types here: SetNodeString writes StringId through
      // the static one, this cast reaches Action through the confirm one. The two structures must
      // agree in their common part.
      auto *Kind = reinterpret_cast<LAYOUT_CONFIRM_KIND_DATA *>(KindOfNode(Button));
      if (Kind != nullptr) {
        Kind->Action = CONFIRM_ACTION_MESSAGE_BOX;
      }
    }
  } else {
    FillConfirmPopup(Box, CONFIRM_ACTION_MESSAGE_BOX);
  }
  RunDialogPage(gConfirmPopupRoot);
  if (Type == MESSAGE_BOX_OK) {
    // Later popups have both buttons again, the first one back in its place.
    if (OkX != nullptr) {
      // The X value lives in the shared property table and would outlast this box. It is put back
      // before the rebuild below, which brings Cancel back.
      UINT32 X = 520;
      CopyMem(OkX->Value, &X, sizeof(X));
    }
    (void)BuildConfirmPopupPage();
  }
  return gMessageBoxResult;
}

// The title is an existing string id, while the text is written into the driver's package first.
// The status is success in every case; the outcome is found in Answer alone, which may be null.
EFI_STATUS ShowMessageById(UINT16 TitleStringId, const CHAR16 *Text, UINT8 Type, UINT8 *Answer) {
  InitBox(&mByIdBox);
  mByIdBox.TitleStringId = TitleStringId;
  mByIdBox.TextStringId = SetDriverString(mByIdBox.TextStringId, Text);
  // The box works from a copy, so another message raised from within the modal loop can refill the
  // static record without changing the ids used here.
  MESSAGE_BOX_TEXT Copy = mByIdBox;
  UINT32 Result = ShowMessageBox(&Copy, Type);
  if (Answer != nullptr) {
    *Answer = static_cast<UINT8>(Result);
  }
  return EFI_SUCCESS;
}

// Both strings already exist, so nothing is written to the package and the record serves only to
// carry the two ids.
EFI_STATUS ShowMessageByStringIds(UINT16 TitleStringId, UINT16 QuestionStringId, UINT8 Type, UINT8 *Answer) {
  InitBox(&mByStringIdsBox);
  mByStringIdsBox.TitleStringId = TitleStringId;
  mByStringIdsBox.TextStringId = QuestionStringId;
  MESSAGE_BOX_TEXT Copy = mByStringIdsBox;
  UINT32 Result = ShowMessageBox(&Copy, Type);
  if (Answer != nullptr) {
    *Answer = static_cast<UINT8>(Result);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ShowMessageText(CHAR16 *Title, CHAR16 *Text, UINT8 Type, UINT8 *Answer) {
  InitBox(&mByTextsBox);
  // Title and text each keep their own id in the record, so a further message overwrites these two
  // strings.
  mByTextsBox.TitleStringId = SetDriverString(mByTextsBox.TitleStringId, Title);
  mByTextsBox.TextStringId = SetDriverString(mByTextsBox.TextStringId, Text);
  MESSAGE_BOX_TEXT Copy = mByTextsBox;
  UINT32 Result = ShowMessageBox(&Copy, Type);
  if (Answer != nullptr) {
    *Answer = static_cast<UINT8>(Result);
  }
  return EFI_SUCCESS;
}

//
// Popup list.
//

EFI_STATUS EFIAPI ShowPopupList(VOID *HiiHandle, UINT16 TitleStringId, UINT16 LegendStringId, VOID *Items,
                                UINT16 ItemCount, UINT16 *Selection) {
  if (Items == nullptr || Selection == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Callers = static_cast<POST_MENU_ITEM *>(Items);
  // The request gets its own item array, ordered with the visible items first and the hidden ones
  // last, because RunPopupList offers simply the first Count - HiddenCount rows. For items A, B
  // (hidden), C the copy is A, C, B with HiddenCount 1, and two rows are offered.
  POPUP_LIST_REQUEST List = {TitleStringId, LegendStringId, ItemCount, 0, nullptr};
  if (ItemCount != 0) {
    List.Items = static_cast<POST_MENU_ITEM *>(AllocateZeroPool(ItemCount * sizeof(POST_MENU_ITEM)));
    if (List.Items == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  UINT16 Copied = 0;
  for (UINT16 Index = 0; Index < ItemCount; Index++) {
    POST_MENU_ITEM *Item = &Callers[Index];
    if (Item->Attribute == POST_MENU_ITEM_HIDDEN || Item->Attribute == POST_MENU_ITEM_HIDDEN_EXIT) {
      continue;
    }
    if (Item->ItemStringId == 1) {
      // An item with string id 1 is treated as hidden. The mark is made in the caller's own array,
      // and that is what lets the second pass below pick the item up.
      Item->Attribute = POST_MENU_ITEM_HIDDEN;
      continue;
    }
    List.Items[Copied++] = *Item;
  }
  // This pass takes exactly the items the first one skipped, so each item is copied once and
  // Copied ends at ItemCount, within the array.
  for (UINT16 Index = 0; Index < ItemCount; Index++) {
    if (Callers[Index].Attribute == POST_MENU_ITEM_HIDDEN || Callers[Index].Attribute == POST_MENU_ITEM_HIDDEN_EXIT) {
      List.Items[Copied++] = Callers[Index];
      List.HiddenCount++;
    }
  }
  // Both must be reset before the run: a list that ends without OK leaves them as they are, and
  // they are then read as "row 0, nothing chosen".
  gPopupListChosen = 0;
  gPopupListIndex = 0;
  UINT16 Row = RunPopupList(HiiHandle, &List);
  // Nothing was shown in this case, and *Selection is left untouched.
  if (mPopupListOutOfResources) {
    FreePoolAndClear(&List.Items);
    return EFI_OUT_OF_RESOURCES;
  }
  UINT16 Chosen = Row;
  // The row counts in the reordered copy and has to be turned back into the caller's index by
  // string id: with A, B (hidden), C, row 1 is C and gives index 2. The first match wins, so the
  // items need distinct string ids. With no items the test fails and the null array is not read.
  if (Row < List.Count) {
    for (UINT16 Index = 0; Index < ItemCount; Index++) {
      if (Callers[Index].ItemStringId == List.Items[Row].ItemStringId) {
        Chosen = Index;
        break;
      }
    }
  }
  *Selection = Chosen;
  FreePoolAndClear(&List.Items);
  // *Selection has been written even when the user cancelled, so the caller must check the status
  // before using it.
  return gPopupListChosen == 1 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

UINT16 RunPopupList(VOID *HiiHandle, POPUP_LIST_REQUEST *List) {
  FreePopupListStrings();
  mPopupListOutOfResources = FALSE;
  // Hidden items stand at the end of the request, so this count also marks where the offered rows
  // stop. A null request counts as empty and leads to the notice.
  UINT16 Offered = List != nullptr ? static_cast<UINT16>(List->Count - List->HiddenCount) : 0;
  if (Offered != 0) {
    gPopupListStringIds = static_cast<UINT16 *>(AllocateZeroPool(Offered * sizeof(UINT16)));
  }
  if (Offered != 0 && gPopupListStringIds != nullptr) {
    gPopupListItemCount = Offered;
    for (UINT16 Index = 0; Index < Offered; Index++) {
      gPopupListStringIds[Index] = List->Items[Index].ItemStringId;
    }
    gPopupListHiiHandle = HiiHandle;
    gDialogActive = 1;
    // The page is built anew for every list, which also brings back the legend's default string
    // after a list that had set another.
    if (EFI_ERROR(BuildPopupListPage())) {
      mPopupListOutOfResources = TRUE;  // Nothing was shown.
    } else {
      CreateLayoutWidgets(gPopupListPage);
      ConfigureLayoutWidgets(gPopupListPage, 1);
      // The rebuilt list box has lost the control attached earlier, so the saved item data is
      // attached again each time. This comes after the widgets are created, since the box's widget
      // is given the data too.
      if (gPopupListSavedItemData != nullptr) {
        AttachPopupListControl(gPopupListPage, gPopupListSavedItemData);
      }
      InitBox(&mPopupListBox);
      // Title and legend belong to the caller's package, whereas the labels take an id only. The
      // texts are therefore copied into strings of the driver's package, and those ids are used.
      CHAR16 *Title = GetHiiString(static_cast<EFI_HII_HANDLE>(HiiHandle), List->TitleStringId, nullptr);
      mPopupListBox.TitleStringId = SetDriverString(mPopupListBox.TitleStringId, Title);
      FreePoolAndClear(&Title);
      if (List->LegendStringId != 0xFFFF) {
        CHAR16 *Legend = GetHiiString(static_cast<EFI_HII_HANDLE>(HiiHandle), List->LegendStringId, nullptr);
        mPopupListBox.TextStringId = SetDriverString(mPopupListBox.TextStringId, Legend);
        FreePoolAndClear(&Legend);
      }
      MESSAGE_BOX_TEXT Texts = mPopupListBox;
      // 0xFFFF stands for no legend. Only the local copy gets 0, which makes SetPopupListTexts
      // leave the legend label alone; the static record keeps its id for the next list that has
      // one.
      if (List->LegendStringId == 0xFFFF) {
        Texts.TextStringId = 0;
      }
      SetPopupListTexts(&Texts);
      RunDialogPage(gPopupListPage);
    }
    // However the list ended, its rows are no longer offered.
    FreePopupListStrings();
    gPopupListItemCount = 0;
  } else if (Offered != 0) {
    mPopupListOutOfResources = TRUE;  // No memory for the offered rows: nothing was shown.
  } else {
    // Nothing to choose from: a notice, without a modal loop.
    InitBox(&mNoFileBox);
    mNoFileBox.TitleStringId = SetDriverString(mNoFileBox.TitleStringId, u"ERROR");
    mNoFileBox.TextStringId =
        SetDriverString(mNoFileBox.TextStringId, u"No Valid File Available in the Selected File System");
    // The confirmation popup is reused if it exists. This path returns at once while the notice
    // stays up, and the index returned is the one set before the call.
    if (gConfirmPopupRoot != nullptr || !EFI_ERROR(BuildConfirmPopupPage())) {
      FillConfirmPopup(&mNoFileBox, CONFIRM_ACTION_NOTICE);
      ShowLayoutPage(gConfirmPopupRoot, nullptr);
    }
  }
  gDialogActive = 0;
  return gPopupListIndex;
}

EFI_STATUS BuildPopupListPage(VOID) {
  // The old page goes first, so after a failed build gPopupListPage is null and does not point at
  // freed nodes.
  DropPopupListPage();
  EFI_STATUS Status = BuildStaticLayoutPage(kPopupListTable, kPopupListRows, kPopupListProperties, PopupListKindOf,
                                            ItemStorageOptionList, &mPopupListNodes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < kPopupListRows; Index++) {
    mPopupListNodes[Index].WantsEvents = 1;
  }
  gPopupListPage = &mPopupListNodes[0];
  return EFI_SUCCESS;
}

VOID AttachPopupListControl(LAYOUT_NODE *Node, const LAYOUT_ITEM_DATA *ItemData) {
  if (Node == nullptr || ItemData == nullptr) {
    return;
  }
  // The saved record is allocated once and outlives the pages, which is how RunPopupList can
  // attach the same control to each new page.
  if (gPopupListSavedItemData == nullptr) {
    gPopupListSavedItemData = static_cast<LAYOUT_ITEM_DATA *>(AllocateZeroPool(sizeof(LAYOUT_ITEM_DATA)));
  }
  // RunPopupList passes the saved record itself, and then there is nothing to copy. The copy is
  // shallow: KindData still points to the source control's data, which must stay valid as long as
  // lists can be shown.
  if (gPopupListSavedItemData != nullptr && gPopupListSavedItemData != ItemData) {
    CopyMem(gPopupListSavedItemData, ItemData, sizeof(LAYOUT_ITEM_DATA));
  }
  LAYOUT_NODE *Box = NodeByLocalId(Node, kPopupListBoxLocalId);
  if (Box == nullptr || gPopupListSavedItemData == nullptr) {
    return;
  }
  auto *Copy = static_cast<LAYOUT_ITEM_DATA *>(AllocateCopyPool(sizeof(LAYOUT_ITEM_DATA), gPopupListSavedItemData));
  if (Copy == nullptr) {
    return;
  }
  Copy->Kind = 0x10002;
  Copy->Value = nullptr;  // The saved copy keeps its value; the node reads its own.
  Copy->ValueSize = 0;
  // What may be freed depends on whose data the box holds. A record attached earlier gives up only
  // itself, because its kind data is borrowed; the node's own data from the page build is freed
  // with its kind data and value.
  if (Box->ItemData == mPopupListAttached) {
    FreePoolAndClear(&mPopupListAttached);
  } else if (Box->ItemData != nullptr && Box->ItemData != LAYOUT_NO_ITEM_DATA) {
    FreePoolAndClear(&Box->ItemData->KindData);
    FreePoolAndClear(&Box->ItemData->Value);
    FreePool(Box->ItemData);
  }
  Box->ItemData = Copy;
  mPopupListAttached = Copy;
  // Node and widget must refer to the same record, as the previous one may just have been freed.
  if (Box->Widget != nullptr) {
    Box->Widget->SetUserData(Copy);
  }
}

VOID SetPopupListTexts(const MESSAGE_BOX_TEXT *Box) {
  if (Box == nullptr || gPopupListPage == nullptr) {
    return;
  }
  SetNodeString(NodeByLocalId(gPopupListPage, kPopupListTitleLocalId), Box->TitleStringId);
  // 0 means no text was given, and the legend label then keeps the string it has.
  if (Box->TextStringId != 0) {
    SetNodeString(NodeByLocalId(gPopupListPage, kPopupListLegendLocalId), Box->TextStringId);
  }
}

UINTN OnPopupListOk(VOID *UserData, INT32 *Event, VOID *Pointer, INTN Argument) {
  // Ok chooses the row that has the focus.
  LAYOUT_NODE *Box = NodeByLocalId(gPopupListPage, kPopupListBoxLocalId);
  // The count and the focused row are taken before the cleanup below sets the count to 0. The row
  // test further down needs both.
  UINT16 Offered = gPopupListItemCount;
  UINT16 Focused = 0;
  if (Box != nullptr && Box->Widget != nullptr) {
    // The cast holds because the table gives this local id the list box widget; another widget
    // type there would break it.
    Focused = static_cast<CListBox *>(Box->Widget)->FocusIndex;
  }
  FreePopupListStrings();
  gPopupListItemCount = 0;
  gPopupListIndex = 0;
  if (gDialogActive == 1) {
    // Only a row below the offered count is a choice: with 2 rows, focus 0 or 1 is accepted and 2
    // ends the dialog as if it had been cancelled.
    if (Offered != 0 && Focused < Offered) {
      gPopupListIndex = Focused;
      gPopupListChosen = 1;
    } else {
      gPopupListChosen = 0;
    }
    EndModalLoop();
  }
  ShowLayoutPage(gCurrentPageNode, gCurrentPageFocus);
  return 0;
}

UINTN OnPopupListCancel(VOID *UserData, INT32 *Event, VOID *Pointer, INTN Argument) {
  FreePopupListStrings();
  gPopupListIndex = 0;
  gPopupListItemCount = 0;
  if (gDialogActive == 1) {
    // Leaving the chosen flag at 0 is what makes ShowPopupList report EFI_UNSUPPORTED. The index
    // goes back to 0 as well, so no earlier row remains.
    gPopupListChosen = 0;
    EndModalLoop();
  }
  ShowLayoutPage(gCurrentPageNode, gCurrentPageFocus);
  return 0;
}

//
// Progress box.
//

EFI_STATUS EFIAPI DisplayProgressBoxGui(UINT8 State, CHAR16 *Title, CHAR16 *Text, CHAR16 *Legend, UINTN Percent,
                                        VOID **Box, VOID *Key) {
  if (gST == nullptr || gST->ConOut == nullptr) {
    return EFI_NOT_READY;
  }
  // The flag is raised for this one call, so that it covers the loop inside RunDialogPage, and it
  // drops before any later dialog runs its own loop.
  gModalSingleTurn = 1;
  EFI_STATUS Status = ShowProgressBox(State, Title, Text, Legend, Percent, Box);
  gModalSingleTurn = 0;
  return Status;
}

EFI_STATUS ShowProgressBox(UINT8 State, CHAR16 *Title, CHAR16 *Text, CHAR16 *Legend, UINTN Percent, VOID **Box) {
  // State 1 opens the box, 2 updates it and 3 closes it. Other values are accepted and do nothing.
  if (State < 1 || State > 3) {
    return EFI_SUCCESS;
  }
  if (State == 3) {
    // Closing undoes what state 1 did to the cursor and shows the current page. The progress page
    // itself is kept for the next box.
    SetCursorState(2);
    ShowCursorWindow(1);
    ShowLayoutPage(gCurrentPageNode, gCurrentPageFocus);
    gDialogActive = 0;
    return EFI_SUCCESS;
  }
  // Built on first use and then shared by all updates, so a failed build is tried again at the
  // next call.
  if (gProgressPage == nullptr && EFI_ERROR(BuildProgressPage())) {
    return EFI_OUT_OF_RESOURCES;
  }
  LAYOUT_NODE *Bar = NodeByLocalId(gProgressPage, kProgressBarLocalId);
  if (Bar != nullptr) {
    // The bar's value cell changes with each call, so the bar is marked here to take up the new
    // value.
    Bar->DirtyLevel = LAYOUT_DIRTY_REBIND;
  }
  InitBox(&mProgressBox);
  // These two strings have fixed ids and are overwritten each time. SetDriverString returns the
  // same id if that fails, so the labels still have a string to show.
  mProgressBox.TitleStringId = SetDriverString(kStringProgressTitle, Title);
  mProgressBox.TextStringId = SetDriverString(kStringProgressText, Text);
  if (State == 2 && Box == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // One cell holds the percent for the whole box.
  if (gProgressValue == nullptr) {
    // The cell is allocated once and kept between calls. Without memory for it the box still
    // appears, with its texts.
    gProgressValue = static_cast<INT64 *>(AllocateZeroPool(sizeof(INT64)));
  }
  if (gProgressValue != nullptr) {
    *gProgressValue = static_cast<INT64>(Percent);
  }
  if (State == 1) {
    // The opening call has no percent text yet and passes id 0 for that label.
    SetProgressPageTexts(&mProgressBox, 0);
    ShowCursorWindow(0);
    SetCursorState(0);
  } else {
    CHAR16 *PercentString = PercentText(Percent);
    if (PercentString != nullptr) {
      // One string of the driver's package holds the percent text for every update.
      if (mPercentStringId == 0) {
        EFI_STRING_ID Id = AddStringAllLanguages(kDriverPackage, PercentString);
        // A failed add leaves 0, and the next update tries to add the string again.
        mPercentStringId = Id == INVALID_STRING_ID ? 0 : static_cast<UINT16>(Id);
      } else {
        (void)SetStringAllLanguages(kDriverPackage, mPercentStringId, PercentString);
      }
      FreePool(PercentString);
    }
    SetProgressPageTexts(&mProgressBox, mPercentStringId);
  }
  RunDialogPage(gProgressPage);
  return EFI_SUCCESS;
}

EFI_STATUS BuildProgressPage(VOID) {
  DropPage(&mProgressNodes, kProgressRows);
  // Cleared before the build, so that a failure leaves null and ShowProgressBox builds again
  // instead of using the freed page.
  gProgressPage = nullptr;
  EFI_STATUS Status =
      BuildStaticLayoutPage(kProgressTable, kProgressRows, kProgressProperties, ProgressKindOf, 0, &mProgressNodes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  LAYOUT_NODE *Bar = NodeByLocalId(&mProgressNodes[0], kProgressBarLocalId);
  if (Bar != nullptr) {
    // The build gives no storage kind to the page's nodes; the bar alone gets one, after it has
    // been found by its local id.
    Bar->StorageKind = 212;
  }
  gProgressPage = &mProgressNodes[0];
  return EFI_SUCCESS;
}

VOID SetProgressPageTexts(const MESSAGE_BOX_TEXT *Box, UINT16 PercentStringId) {
  // The labels are changed only on a page whose root has the kind that ProgressKindOf gives it.
  if (Box == nullptr || gProgressPage == nullptr || gProgressPage->ItemData == nullptr ||
      gProgressPage->ItemData->Kind != 0x10120) {
    return;
  }
  SetNodeString(NodeByLocalId(gProgressPage, 72), Box->TitleStringId);
  SetNodeString(NodeByLocalId(gProgressPage, 73), Box->TextStringId);
  SetNodeString(NodeByLocalId(gProgressPage, 74), PercentStringId);
}

// This call and StepProgressBarGui below draw nothing and report success; progress is shown
// through ShowProgressBox with a new percent.
EFI_STATUS EFIAPI InitProgressBarGui(UINTN X, UINTN Y, UINTN Width, UINTN Height, UINTN Steps) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI StepProgressBarGui(VOID) { return EFI_SUCCESS; }

//
// Text input.
//

VOID *ShowTextInputDialog(VOID *HiiHandle, UINT16 TitleStringId, UINT16 PromptStringId, CHAR16 *Buffer,
                          UINT64 MaximumLength) {
  // Only the pointer is kept, so the buffer remains the caller's and has to live as long as the
  // dialog runs. A null buffer goes with a maximum length of 0.
  gTextInputBuffer = Buffer;
  gTextInputMaxLength = Buffer != nullptr ? MaximumLength : 0;
  gDialogActive = 1;
  DropPage(&mTextInputNodes, kTextInputRows);
  gTextInputPage = nullptr;
  // The caller's ids count only together with a package. Without one, the driver's own strings 503
  // and 504 are used and the two id arguments are ignored.
  EFI_HII_HANDLE Package = HiiHandle != nullptr ? static_cast<EFI_HII_HANDLE>(HiiHandle) : kDriverPackage;
  CHAR16 *Title = GetHiiString(Package, HiiHandle != nullptr ? TitleStringId : kStringEditTitle, nullptr);
  (void)SetDriverString(kStringEditTitle, Title);
  FreePoolAndClear(&Title);
  CHAR16 *Prompt = GetHiiString(Package, HiiHandle != nullptr ? PromptStringId : kStringEditPrompt, nullptr);
  (void)SetDriverString(kStringEditPrompt, Prompt);
  FreePoolAndClear(&Prompt);
  // The page is built after both strings are set, since its table refers to them by id. If the
  // build fails, no dialog is shown and the flag is simply cleared.
  if (!EFI_ERROR(BuildTextInputPage())) {
    RunDialogPage(gTextInputPage);
  }
  gDialogActive = 0;
  // The return value carries no result: null comes back whether or not the dialog could be shown.
  return nullptr;
}

EFI_STATUS BuildTextInputPage(VOID) {
  DropPage(&mTextInputNodes, kTextInputRows);
  gTextInputPage = nullptr;
  EFI_STATUS Status = BuildStaticLayoutPage(kTextInputTable, kTextInputRows, kTextInputProperties, TextInputKindOf,
                                            0, &mTextInputNodes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Only the root asks for events here, unlike the popup list, where every node does.
  mTextInputNodes[0].WantsEvents = 1;
  // This lookup goes by the node id 40966 from the table's last column, not by the local id 36870
  // that NodeByLocalId would need.
  LAYOUT_NODE *Edit = FindLayoutNodeById(&mTextInputNodes[0], kTextInputEditId);
  if (Edit != nullptr) {
    Edit->StorageKind = ItemStorageBuffer;
  }
  gTextInputPage = &mTextInputNodes[0];
  return EFI_SUCCESS;
}

UINTN OnTextInputOk(VOID *UserData, INT32 *Event, VOID *Pointer, INTN Argument) {
  LAYOUT_NODE *Edit = FindLayoutNodeById(gTextInputPage, kTextInputEditId);
  if (Edit != nullptr && Edit->Widget != nullptr) {
    // Enter in the edit box commits its text as if it had been typed there.
    (void)Edit->Widget->OnKey(KEY_ACTION_ENTER);
  } else if (gDialogActive == 1) {
    // Without an edit box there is nothing to commit: the dialog still ends.
    gDialogActive = 0;
    EndModalLoop();
  }
  ShowLayoutPage(gCurrentPageNode, gCurrentPageFocus);
  return 0;
}

UINTN OnTextInputClose(VOID *UserData, INT32 *Event, VOID *Pointer, INTN Argument) {
  if (gDialogActive == 1) {
    // The flag is cleared before the loop is told to end, so a second call during the same close
    // does not raise the exit flag again.
    gDialogActive = 0;
    EndModalLoop();
  }
  ShowLayoutPage(gCurrentPageNode, gCurrentPageFocus);
  return 0;
}

VOID ResetDialogState(VOID) {
  // The pages' widgets go with the GUI's own reset; only the nodes are freed here.
  if (mPopupListNodes != nullptr) {
    LAYOUT_NODE *Box = NodeByLocalId(&mPopupListNodes[0], kPopupListBoxLocalId);
    if (Box != nullptr && Box->ItemData == mPopupListAttached) {
      // The attached record is taken off the node first, because it is freed separately below and
      // its kind data belongs to another control.
      Box->ItemData = nullptr;
    }
    FreeStaticLayoutPage(&mPopupListNodes, kPopupListRows);
  }
  FreePoolAndClear(&mPopupListAttached);
  FreeStaticLayoutPage(&mProgressNodes, kProgressRows);
  FreeStaticLayoutPage(&mTextInputNodes, kTextInputRows);
  FreePoolAndClear(&gPopupListStringIds);
  // Only the saved record is freed, not the kind data it points to. The next list has no control
  // to attach until AttachPopupListControl is called with one again.
  FreePoolAndClear(&gPopupListSavedItemData);
  FreePoolAndClear(&gProgressValue);
  gDialogActive = 0;
  gPopupListIndex = 0;
  gPopupListChosen = 0;
  gMessageBoxResult = 1;
  gPopupListPage = nullptr;
  gPopupListItemCount = 0;
  gPopupListHiiHandle = nullptr;
  gProgressPage = nullptr;
  gProgressDots = 0;
  gTextInputPage = nullptr;
  gTextInputBuffer = nullptr;
  gTextInputMaxLength = 0;
  // Clearing the records also drops the string ids they remembered, so the next messages start
  // from id 0 and do not reuse strings from before the reset.
  mByIdBox = {};
  mByStringIdsBox = {};
  mByTextsBox = {};
  mProgressBox = {};
  mPopupListBox = {};
  mNoFileBox = {};
  mPercentStringId = 0;
  mPopupListOutOfResources = FALSE;
}

//
// The dialogs as the setup-variable access service calls them.
//

VOID ShowMessageText(const CHAR16 *Title, const CHAR16 *Text, UINTN Type, UINTN *Result) {
  // The type of Answer selects the overload: a UINT8 pointer fits only the version that returns a
  // status, so this call does not end up in itself. The const casts are harmless, as that version
  // just passes the texts on to be stored.
  UINT8 Answer = 1;
  (void)ShowMessageText(const_cast<CHAR16 *>(Title), const_cast<CHAR16 *>(Text), static_cast<UINT8>(Type), &Answer);
  if (Result != nullptr) {
    *Result = Answer;
  }
}

// The ids and the length arrive as numbers inside the pointer arguments and are never followed as
// addresses. A TitleStringId holding the value 503 means string 503; ids are cut to 16 bits.
EFI_STATUS ShowTextInputDialog(VOID *HiiHandle, VOID *TitleStringId, VOID *PromptStringId, VOID *Buffer,
                               VOID *MaximumLength) {
  (void)ShowTextInputDialog(HiiHandle, static_cast<UINT16>(reinterpret_cast<UINTN>(TitleStringId)),
                            static_cast<UINT16>(reinterpret_cast<UINTN>(PromptStringId)), static_cast<CHAR16 *>(Buffer),
                            static_cast<UINT64>(reinterpret_cast<UINTN>(MaximumLength)));
  // Success is reported in every case, because the call above has no status to pass on.
  return EFI_SUCCESS;
}
