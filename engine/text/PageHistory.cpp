// Finding controls on the current page again, whether a page is editing, and the history of the
// pages visited, kept by (HII handle, form id) so that it survives page indexes moving.
#include "engine/text/ControlSeams.h"
#include "engine/text/TextApplication.h"
#include "platform/Library/PoolLib.h"

// Looks up pages, frames and controls through the application object and keeps a trail of visited
// pages in one pool array. RecordPageChange writes the trail: it asks FindPageInHistory whether
// the new page is already on it, then either cuts the trail back to that page or appends an entry
// linked to the last one. Entries hold handles and form ids, so a predecessor is turned back into
// a page index by scanning the current pages. DiscardPageHistory empties everything, and the next
// page change allocates again.
PAGE_HISTORY_ENTRY *gPageHistory = nullptr;
UINT32 gPageHistoryCapacity = 0;
UINT32 gPageHistoryCount = 0;
// Set when the array is allocated, to the page then being entered; the search for a predecessor
// starts at this index and ignores lower ones.
UINT32 gPageHistoryFirstPage = 0;

#define PAGE_HISTORY_GROWTH 20

APPLICATION_OBJECT *EngineApplication(VOID) { return static_cast<APPLICATION_OBJECT *>(gEngineApplication); }

PAGE_OBJECT *ApplicationPage(UINT32 PageIndex) {
  APPLICATION_OBJECT *App = EngineApplication();
  if (App == nullptr || App->Pages == nullptr || PageIndex >= App->PageCount) {
    return nullptr;
  }
  return App->Pages[PageIndex];
}

FRAME_OBJECT *PageControlFrame(PAGE_OBJECT *Page) {
  if (Page == nullptr || Page->Frames == nullptr) {
    return nullptr;
  }
  for (UINT32 Index = 0; Index < Page->FrameCount; Index++) {
    if (Page->Frames[Index] != nullptr && Page->Frames[Index]->Layout.FrameType == FRAME_TYPE_CONTROL_LIST) {
      return Page->Frames[Index];
    }
  }
  return nullptr;
}

VOID *GetCurrentEnginePage(VOID) {
  APPLICATION_OBJECT *App = EngineApplication();
  return App == nullptr ? nullptr : ApplicationPage(App->CurrentPage);
}

VOID *FindControlOnCurrentPage(UINT16 ControlType, UINT64 HiiHandle, UINT16 QuestionId) {
  FRAME_OBJECT *Frame = PageControlFrame(static_cast<PAGE_OBJECT *>(GetCurrentEnginePage()));
  if (Frame == nullptr || Frame->Controls == nullptr) {
    return nullptr;
  }
  for (UINT32 Index = 0; Index < Frame->ControlCount; Index++) {
    VOID *Control = Frame->Controls[Index];
    if (Control == nullptr) {
      continue;
    }
    const CONTROL_INFO *Info = ControlDataOf(Control);
    if (Info->HiiHandle == HiiHandle && Info->ControlType == ControlType && Info->QuestionId == QuestionId) {
      return Control;
    }
  }
  return nullptr;
}

BOOLEAN IsPageEditActive(VOID *PageObject) {
  auto *Page = static_cast<PAGE_OBJECT *>(PageObject);
  if (Page == nullptr || Page->Frames == nullptr) {
    return FALSE;
  }
  for (UINT32 Index = 0; Index < Page->FrameCount; Index++) {
    FRAME_OBJECT *Frame = Page->Frames[Index];
    // An index that is negative or past the end of the list counts as no selection, so Controls is
    // read only within its bounds.
    if (Frame == nullptr || Frame->SelectedControl < 0 || Frame->Controls == nullptr ||
        static_cast<UINT32>(Frame->SelectedControl) >= Frame->ControlCount) {
      continue;
    }
    auto *Control = static_cast<CONTROL_OBJECT *>(Frame->Controls[Frame->SelectedControl]);
    if (Control != nullptr && Control->Editing == 1) {
      return TRUE;
    }
  }
  return FALSE;
}

// On success both outputs are set: the entry's place in the trail and the predecessor's current
// page index. The starting entry has no predecessor, so it gives EFI_NOT_FOUND with *Position set
// to 0; other failures leave both outputs alone, which RecordPageChange uses to tell the cases
// apart.
EFI_STATUS FindPageInHistory(UINT16 PageIndex, UINT16 *PreviousPageIndex, UINT32 *Position) {
  if (gPageHistoryCount == 0 || gPageHistory == nullptr) {
    return EFI_NOT_FOUND;
  }
  PAGE_OBJECT *Page = ApplicationPage(PageIndex);
  if (Page == nullptr) {
    return EFI_NOT_FOUND;
  }
  const PAGE_INFO *Info = PageInfoOf(Page);
  UINT32 Found = 0;
  for (; Found < gPageHistoryCount; Found++) {
    if (gPageHistory[Found].FormId == Info->FormId && gPageHistory[Found].HiiHandle == Info->HiiHandle) {
      break;
    }
  }
  if (Found == gPageHistoryCount) {
    return EFI_NOT_FOUND;
  }
  const PAGE_HISTORY_ENTRY &Entry = gPageHistory[Found];
  if (Entry.PreviousFormId == 0 && Entry.PreviousHiiHandle == 0) {
    *Position = 0;
    return EFI_NOT_FOUND;
  }
  APPLICATION_OBJECT *App = EngineApplication();
  for (UINT32 Index = gPageHistoryFirstPage; Index < App->PageCount; Index++) {
    PAGE_OBJECT *Candidate = App->Pages[Index];
    if (Candidate == nullptr) {
      continue;
    }
    const PAGE_INFO *Other = PageInfoOf(Candidate);
    if (Other->FormId == static_cast<UINT16>(Entry.PreviousFormId) && Other->HiiHandle == Entry.PreviousHiiHandle) {
      *Position = Found;
      *PreviousPageIndex = Other->PageIndex;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

namespace {

// Keeps the first Count entries and zeroes the rest of the allocation.
VOID CutPageHistory(UINT32 Count) {
  gPageHistoryCount = Count;
  for (UINT32 Index = Count; Index < gPageHistoryCapacity; Index++) {
    gPageHistory[Index] = {};
  }
}

}  // namespace

// With a trail of A, B, C, going to B finds position 1 and keeps two entries, going to A keeps
// one, and going to a new page D appends it with C as predecessor.
EFI_STATUS RecordPageChange(UINT16 OldPageIndex, UINT16 NewPageIndex) {
  if (OldPageIndex == NewPageIndex) {
    return EFI_SUCCESS;
  }
  APPLICATION_OBJECT *App = EngineApplication();
  if (App == nullptr) {
    return EFI_ABORTED;
  }
  if (gPageHistory == nullptr) {
    UINT32 Capacity = App->PageCount + PAGE_HISTORY_GROWTH;
    gPageHistory = static_cast<PAGE_HISTORY_ENTRY *>(AllocateZeroPool(Capacity * sizeof(PAGE_HISTORY_ENTRY)));
    if (gPageHistory == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    gPageHistoryCapacity = Capacity;
    gPageHistoryCount = 0;
    gPageHistoryFirstPage = NewPageIndex;
  }
  PAGE_OBJECT *Page = ApplicationPage(NewPageIndex);
  if (Page == nullptr) {
    return EFI_ABORTED;
  }
  // No entry can have this position, so it still stands after a lookup that found nothing to
  // report.
  UINT32 Position = 0xFFFFFFFF;
  UINT16 Previous = 0;
  EFI_STATUS Status = FindPageInHistory(NewPageIndex, &Previous, &Position);
  if (!EFI_ERROR(Status)) {
    CutPageHistory(Position + 1);
    return EFI_SUCCESS;
  }
  if (Position == 0 && Previous == 0) {
    CutPageHistory(1);
    return EFI_SUCCESS;
  }
  if (gPageHistoryCount >= gPageHistoryCapacity) {
    UINT32 Capacity = gPageHistoryCapacity + PAGE_HISTORY_GROWTH;
    auto *Grown = static_cast<PAGE_HISTORY_ENTRY *>(ReallocateZeroPool(
        gPageHistory, gPageHistoryCapacity * sizeof(PAGE_HISTORY_ENTRY), Capacity * sizeof(PAGE_HISTORY_ENTRY)));
    if (Grown == nullptr) {
      // The failed call leaves the old array allocated, so it is freed here and the history starts
      // afresh at the next page change.
      FreePool(gPageHistory);
      gPageHistory = nullptr;
      gPageHistoryCount = 0;
      gPageHistoryCapacity = 0;
      return EFI_OUT_OF_RESOURCES;
    }
    gPageHistory = Grown;
    gPageHistoryCapacity = Capacity;
  }
  // Taken after the growth step, because growing can move the array and leave an earlier reference
  // dangling.
  PAGE_HISTORY_ENTRY &Entry = gPageHistory[gPageHistoryCount];
  const PAGE_INFO *Info = PageInfoOf(Page);
  Entry.HiiHandle = Info->HiiHandle;
  Entry.FormId = Info->FormId;
  // The first entry keeps the zeros of the fresh allocation as its predecessor, the mark
  // FindPageInHistory tests for.
  if (gPageHistoryCount != 0) {
    Entry.PreviousHiiHandle = gPageHistory[gPageHistoryCount - 1].HiiHandle;
    Entry.PreviousFormId = gPageHistory[gPageHistoryCount - 1].FormId;
  }
  gPageHistoryCount++;
  return EFI_SUCCESS;
}

VOID DiscardPageHistory(VOID) {
  FreePoolAndClear(&gPageHistory);
  gPageHistoryCapacity = 0;
  gPageHistoryCount = 0;
  gPageHistoryFirstPage = 0;
}

VOID ResetPageHistoryState(VOID) { DiscardPageHistory(); }
