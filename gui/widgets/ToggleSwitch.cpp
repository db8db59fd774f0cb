// The toggle switch.
#include "gui/widgets/ToggleSwitch.h"

#include "engine/seams/ScreensSeam.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"

namespace {

// The starting content of the buffers in ImageGuids; entries 539 to 548 overwrite them one by one
// in ApplyItemAttributes.
const EFI_GUID kBuiltInImagePackage = GUI_BUILTIN_IMAGE_PACKAGE_GUID;

// One state's images: indexes into the GUID-only images, the (GUID, id) GUID buffers and the
// ids, each an (on, off) pair.
struct TOGGLE_STATE_IMAGES {
  INT32 FileOn, FileOff;
  INT32 GuidOn, GuidOff;
  INT32 IdOn, IdOff;
};

// Attribute numbers less 501, 539 and 549.
const TOGGLE_STATE_IMAGES kNormal = {0, 1, 0, 1, 0, 1};
// The three pairs need not match: focused uses files 6 and 7 (attributes 507, 508) but ids 8 and 9
// (557, 558), while hover with focus uses files 8 and 9 but ids 4 and 5. Each array therefore has
// to be indexed through its own member.
const TOGGLE_STATE_IMAGES kFocused = {6, 7, 8, 9, 8, 9};
const TOGGLE_STATE_IMAGES kDisabled = {2, 3, 2, 3, 2, 3};
const TOGGLE_STATE_IMAGES kHover = {4, 5, 4, 5, 6, 7};
const TOGGLE_STATE_IMAGES kHoverFocused = {8, 9, 6, 7, 4, 5};

// The activation: ask the owner for the other position. The user data is not tested.
VOID FireToggleRequest(CItemControl *Owner) {
  auto *Switch = static_cast<CToggleSwitch *>(Owner);
  if (Switch->EventCallback == nullptr || Switch->Window == nullptr || !Switch->Window->GetFocusable()) {
    return;
  }
  // Only a request is sent; On itself stays unchanged here and is set from the bound value in
  // BindItemValue.
  INT32 Wanted = Switch->On ? 0 : 1;
  // The event carries the address of a local variable, so a receiver has to read it before the
  // call returns.
  SendItemEvent(Switch, ITEM_EVENT_ACTIVATE, &Wanted);
}

// Returns null without a parent or when allocation fails, so users of LeftLabel and RightLabel
// test for null.
CText *CreateHalfLabel(CWindow *Parent) {
  if (Parent == nullptr) {
    return nullptr;
  }
  CText *Label = PoolNew<CText>(Parent);
  if (Label == nullptr) {
    return nullptr;
  }
  Label->TextSize = static_cast<INT32>(14.0f * gLayoutScaleY);
  if (CWindow *Own = Label->GetWindow()) {
    Own->SetColor(TOGGLE_LABEL_COLOR);
    Own->SetFitToContent(1);
    Own->SetFitHeight(1);
  }
  return Label;
}

// Detaches the text before the release because LeftText and RightText belong to the switch, which
// frees them itself.
VOID ReleaseHalfLabel(CText **Label) {
  if (*Label != nullptr) {
    (*Label)->Text = nullptr;
    (*Label)->Release();
    *Label = nullptr;
  }
}

// A text buffer of 100 bytes holding Text.
CHAR16 *DefaultText(const CHAR16 *Text) {
  auto *Buffer = static_cast<CHAR16 *>(AllocateZeroPool(TOGGLE_TEXT_BYTES));
  if (Buffer != nullptr) {
    UINTN Length = StrLen(Text);
    // The 100 bytes hold 50 characters, so at most 49 are copied and the zeroed buffer supplies
    // the terminator.
    if (Length > TOGGLE_TEXT_BYTES / sizeof(CHAR16) - 1) {
      Length = TOGGLE_TEXT_BYTES / sizeof(CHAR16) - 1;
    }
    CopyMem(Buffer, Text, Length * sizeof(CHAR16));
  }
  return Buffer;
}

}  // namespace

CToggleSwitch::CToggleSwitch(CWindow *Parent)
    : CItemControl(Parent), Mode(TOGGLE_MODE_NO_TEXTS), LeftLabel(nullptr), RightLabel(nullptr), LeftText(nullptr),
      RightText(nullptr), SwitchWindow(nullptr), ImageFiles{}, ImageIds{}, ImageGuids{}, On(0),
      ClickDelegate(nullptr) {
  if (InnerWindow != nullptr) {
    SwitchWindow = PoolNew<CWindow>(InnerWindow);
  }
  if (SwitchWindow != nullptr) {
    SwitchWindow->SetVisible(1);
  }
  // If SwitchWindow could not be created, both labels stay null as well.
  LeftLabel = CreateHalfLabel(SwitchWindow);
  RightLabel = CreateHalfLabel(SwitchWindow);
  for (EFI_GUID *&Guid : ImageGuids) {
    // Prefilled as the base class's image references are; a missing buffer is never shown.
    Guid = CopyImageGuid(ITEM_GUID_SIZE, &kBuiltInImagePackage);
  }
  ClickDelegate = CreateClickDelegate(this, FireToggleRequest);
}

CToggleSwitch::~CToggleSwitch() {
  // The labels are released while the texts they show still exist; the texts are freed after them.
  ReleaseHalfLabel(&LeftLabel);
  ReleaseHalfLabel(&RightLabel);
  FreePoolAndClear(&LeftText);
  FreePoolAndClear(&RightText);
  for (INT32 Index = 0; Index < TOGGLE_IMAGE_COUNT; Index++) {
    FreePoolAndClear(&ImageFiles[Index]);
    FreePoolAndClear(&ImageGuids[Index]);
  }
  ReleaseClickDelegate(&ClickDelegate);
}

// Stretches the switch over the inner window and, in the modes with texts, centres one label in
// each half. It runs again on every width or height change.
VOID CToggleSwitch::LayoutSwitch() {
  if (SwitchWindow == nullptr || InnerWindow == nullptr) {
    return;
  }
  SwitchWindow->SetX(0);
  SwitchWindow->SetY(0);
  SwitchWindow->SetWidth(InnerWindow->GetWidth());
  SwitchWindow->SetHeight(InnerWindow->GetHeight());
  if (Mode == TOGGLE_MODE_NO_TEXTS) {
    return;
  }
  INT32 Width = SwitchWindow->GetWidth();
  INT32 Height = SwitchWindow->GetHeight();
  CText *Labels[2] = {LeftLabel, RightLabel};
  // A switch 200 wide has centres 50 and 150; each label is set to 100 wide, so they start at x 0
  // and 100. A label 20 high in a switch 40 high gets y 10.
  INT32 Centres[2] = {Width / 4, 3 * Width / 4};
  for (INT32 Index = 0; Index < 2; Index++) {
    CWindow *Own = Labels[Index] != nullptr ? Labels[Index]->GetWindow() : nullptr;
    if (Own == nullptr) continue;
    Own->SetWidth(Width / 2);
    Own->SetX(Centres[Index] - Own->GetWidth() / 2);
    Own->SetY((Height - Own->GetHeight()) / 2);
  }
}

VOID CToggleSwitch::OnWidthChanged() {
  CItemControl::OnWidthChanged();
  LayoutSwitch();
}

VOID CToggleSwitch::OnHeightChanged() {
  CItemControl::OnHeightChanged();
  LayoutSwitch();
}

VOID CToggleSwitch::MakeTexts(const CHAR16 *OnText, const CHAR16 *OffText) {
  BOOLEAN OnOff = Mode == TOGGLE_MODE_ON_OFF;
  // An existing text is kept, so the first call decides: after ApplyItemAttributes has set "On"
  // and "Off", the "ON" and "OFF" of BindItemValue have no effect, nor does a later change of
  // Mode.
  if (LeftText == nullptr) {
    LeftText = DefaultText(OnOff ? OnText : u"PWM");
  }
  if (RightText == nullptr) {
    RightText = DefaultText(OnOff ? OffText : u"DC");
  }
  if (LeftLabel != nullptr) LeftLabel->SetText(LeftText);
  if (RightLabel != nullptr) RightLabel->SetText(RightText);
}

VOID CToggleSwitch::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CItemControl::ApplyItemAttributes(List);
  for (const LAYOUT_ATTRIBUTE *Entry = List; Entry != nullptr; Entry = Entry->Next) {
    UINT32 Code = Entry->Code;
    // The position in each range is the array index, so 541 fills ImageGuids[2] and 549 fills
    // ImageIds[0].
    if (Code == 398) {
      Mode = AttributeValue32(Entry);
    } else if (Code >= 501 && Code <= 510) {
      // The previous copy is freed first, so a repeated attribute replaces the image without
      // leaking it.
      FreePoolAndClear(&ImageFiles[Code - 501]);
      ImageFiles[Code - 501] = CopyImageGuid(Entry->Length, Entry->Value);
    } else if (Code >= 539 && Code <= 548) {
      FillImageGuid(ImageGuids[Code - 539], Entry->Length, Entry->Value);
    } else if (Code >= 549 && Code <= 558) {
      ImageIds[Code - 549] = AttributeValue16(Entry);
    }
  }
  // Both positions need an image, by file or by id. The flag is only raised here, so a later list
  // without these images does not lower it.
  if ((ImageFiles[kHover.FileOn] != nullptr || ImageIds[kHover.IdOn] != 0) &&
      (ImageFiles[kHover.FileOff] != nullptr || ImageIds[kHover.IdOff] != 0)) {
    HasHoverImage = 1;
  }
  if ((ImageFiles[kDisabled.FileOn] != nullptr || ImageIds[kDisabled.IdOn] != 0) &&
      (ImageFiles[kDisabled.FileOff] != nullptr || ImageIds[kDisabled.IdOff] != 0)) {
    HasDisabledImage = 1;
  }
  CWindow *Left = LeftLabel != nullptr ? LeftLabel->GetWindow() : nullptr;
  CWindow *Right = RightLabel != nullptr ? RightLabel->GetWindow() : nullptr;
  // Without texts the method ends here, before the visuals and the layout are refreshed.
  if (Mode == TOGGLE_MODE_NO_TEXTS) {
    if (Left != nullptr) Left->SetVisible(0);
    if (Right != nullptr) Right->SetVisible(0);
    return;
  }
  if (Left != nullptr) Left->SetVisible(1);
  if (Right != nullptr) Right->SetVisible(1);
  // The texts come before the layout because the labels fit their height to their content, and
  // LayoutSwitch uses that height to centre them.
  MakeTexts(u"On", u"Off");
  UpdateStateVisuals();
  OnXChanged();
  OnYChanged();
  OnWidthChanged();
  OnHeightChanged();
}

VOID CToggleSwitch::BindItemValue(VOID *Value) {
  CItemControl::BindItemValue(Value);
  // Only the first byte of the value counts, and no value means off.
  On = BoundValue != nullptr && *static_cast<const UINT8 *>(BoundValue) != 0 ? 1 : 0;
  if (Mode == TOGGLE_MODE_NO_TEXTS) {
    return;
  }
  MakeTexts(u"ON", u"OFF");
}

VOID CToggleSwitch::SetItemState(ITEM_STATE State) {
  CItemControl::SetItemState(State);
  if (SwitchWindow == nullptr) {
    return;
  }
  if (State == ITEM_STATE_HIDDEN) {
    SwitchWindow->SetVisible(0);
  } else {
    SwitchWindow->SetVisible(1);
    UpdateStateVisuals();
  }
}

// Clicks and Enter both pass through here; the delegate made in the constructor runs
// FireToggleRequest, which checks whether a request may be sent.
VOID CToggleSwitch::Activate() {
  if (ClickDelegate != nullptr) {
    ClickDelegate->Invoke();
  }
}

BOOLEAN CToggleSwitch::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (IsDisabledOrHidden(this) || Window == nullptr) {
    return TRUE;
  }
  // The left half stands for on: a click on the other half than the current one flips.
  INT32 Half = Window->GetWidth() / 2;
  // With a width of 100 and the switch on, a click at X 70 asks for off and one at X 20 does
  // nothing. X 50, exactly in the middle, never flips.
  if ((On && X > Half) || (!On && X < Half)) {
    Activate();
  }
  return TRUE;
}

BOOLEAN CToggleSwitch::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  // Further pointer moves return here while Hovered is set, so the entered event is fired once
  // until OnLeave clears it.
  if (IsDisabledOrHidden(this) || Hovered) {
    return TRUE;
  }
  OnItemHover();
  // Set before the refresh, since UpdateStateVisuals picks the images by Hovered.
  Hovered = 1;
  UpdateStateVisuals();
  FireGatedEvent(this, ITEM_EVENT_POINTER_ENTERED, 0);
  return TRUE;
}

BOOLEAN CToggleSwitch::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  if (IsDisabledOrHidden(this)) {
    return TRUE;
  }
  OnItemLeave();
  Hovered = 0;
  UpdateStateVisuals();
  FireGatedEvent(this, ITEM_EVENT_POINTER_LEFT, 1);
  return TRUE;
}

BOOLEAN CToggleSwitch::OnKey(KEY_ACTION Action) {
  // Enter asks for the other position whatever the current one is, unlike a click, which depends
  // on the half it hits.
  if (Action == KEY_ACTION_ENTER) {
    Activate();
    return TRUE;
  }
  return OnItemKey(Action);
}

VOID CToggleSwitch::OnFocusIn() {
  OnItemFocusIn();
  UpdateStateVisuals();
}

VOID CToggleSwitch::UpdateStateVisuals() {
  // Shows a state's pair: the GUID-only images when both exist, else the (GUID, id) images when
  // both ids are set; the member by the switch's position.
  auto ShowPair = [this](const TOGGLE_STATE_IMAGES &Pair) {
    if (ImageFiles[Pair.FileOn] != nullptr && ImageFiles[Pair.FileOff] != nullptr) {
      ShowWindowImage(SwitchWindow, ImageFiles[On ? Pair.FileOn : Pair.FileOff], 0);
    } else if (ImageIds[Pair.IdOn] != 0 && ImageIds[Pair.IdOff] != 0) {
      ShowWindowImage(SwitchWindow, ImageGuids[On ? Pair.GuidOn : Pair.GuidOff], ImageIds[On ? Pair.IdOn : Pair.IdOff]);
    }
  };
  UINT32 TextColor;
  // The order gives the precedence: disabled first, then hover with focus, hover, focus and
  // normal. ItemState and ShowDisabled each suffice for the disabled look.
  if (ItemState == ITEM_STATE_DISABLED || ShowDisabled) {
    // Without a disabled image the one already shown stays and only the text colour changes; hover
    // works the same way.
    if (HasDisabledImage) ShowPair(kDisabled);
    TextColor = TextColors[ITEM_VISUAL_DISABLED];
  } else if (Hovered && Focused) {
    ShowPair(kHoverFocused);
    TextColor = TextColors[ITEM_VISUAL_HOVER_FOCUSED];
  } else if (Hovered) {
    if (HasHoverImage) ShowPair(kHover);
    TextColor = TextColors[ITEM_VISUAL_HOVER];
  } else if (Focused) {
    ShowPair(kFocused);
    TextColor = TextColors[ITEM_VISUAL_FOCUSED];
  } else {
    // No complete pair is needed here, unlike in ShowPair. Files come before ids, and a switch
    // that is on but has no on file falls back to the off file before any id is tried.
    if (On && ImageFiles[kNormal.FileOn] != nullptr) {
      ShowWindowImage(SwitchWindow, ImageFiles[kNormal.FileOn], 0);
    } else if (ImageFiles[kNormal.FileOff] != nullptr) {
      ShowWindowImage(SwitchWindow, ImageFiles[kNormal.FileOff], 0);
    } else if (On && ImageIds[kNormal.IdOn] != 0) {
      ShowWindowImage(SwitchWindow, ImageGuids[kNormal.GuidOn], ImageIds[kNormal.IdOn]);
    } else if (ImageIds[kNormal.IdOff] != 0) {
      ShowWindowImage(SwitchWindow, ImageGuids[kNormal.GuidOff], ImageIds[kNormal.IdOff]);
    }
    TextColor = TextColors[ITEM_VISUAL_NORMAL];
  }
  ApplyWindowColor(LeftLabel != nullptr ? LeftLabel->GetWindow() : nullptr, TextColor);
  ApplyWindowColor(RightLabel != nullptr ? RightLabel->GetWindow() : nullptr, TextColor);
}
