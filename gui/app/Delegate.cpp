// Delegates and the update list.
#include "gui/app/Delegate.h"

#include "platform/Library/PoolLib.h"

namespace {

UPDATE_LIST *mUpdateList = nullptr;
// The place of each pass that FlushDeferredUpdates is walking (innermost first: an Invoke may
// flush again): the next delegate to visit, moved on when that delegate is destroyed meanwhile.
struct FLUSH_CURSOR {
  CDelegate *Next;
  FLUSH_CURSOR *Outer;
};
FLUSH_CURSOR *mFlushCursors = nullptr;

}  // namespace

UPDATE_LIST *GetUpdateList(VOID) {
  if (mUpdateList == nullptr) {
    mUpdateList = static_cast<UPDATE_LIST *>(AllocateZeroPool(sizeof(UPDATE_LIST)));
  }
  return mUpdateList;
}

// A new delegate goes in at the head, behind any pass already walking the list; if it is posted
// meanwhile, the next pass runs it. The count starts at 1, for the creator's own reference.
CDelegate::CDelegate() : Word(0), Pending(0), Previous(nullptr), Next(nullptr), ReferenceCount(1) {
  UPDATE_LIST *List = GetUpdateList();
  if (List != nullptr) {
    Next = List->First;
    if (Next != nullptr) {
      Next->Previous = this;
    }
    List->First = this;
  }
}

CDelegate::~CDelegate() {
  // Nested flushes each have a cursor, and several may point at this delegate, so all are moved on
  // while Next is still valid.
  for (FLUSH_CURSOR *Cursor = mFlushCursors; Cursor != nullptr; Cursor = Cursor->Outer) {
    if (Cursor->Next == this) {
      Cursor->Next = Next;
    }
  }
  // A delegate already unlinked by the reset has no neighbours and is not the head, so the list is
  // left alone.
  if (Previous != nullptr) {
    Previous->Next = Next;
  } else if (mUpdateList != nullptr && mUpdateList->First == this) {
    mUpdateList->First = Next;
  }
  if (Next != nullptr) {
    Next->Previous = Previous;
  }
  Previous = nullptr;
  Next = nullptr;
}

VOID CDelegate::AddRef() { ReferenceCount++; }

VOID CDelegate::Release() {
  if (--ReferenceCount == 0) {
    // The memory goes back through FreePool, so a delegate released to 0 must have come from the
    // pool.
    CDelegate *Self = this;
    Self->~CDelegate();
    FreePool(Self);
  }
}

VOID CDelegate::Post() {
  Pending = 1;
  UPDATE_LIST *List = GetUpdateList();
  if (List != nullptr) {
    List->Posted = 1;
  }
}

VOID FlushDeferredUpdates(UPDATE_LIST *List) {
  if (List == nullptr) {
    return;
  }
  FLUSH_CURSOR Cursor = {nullptr, mFlushCursors};
  mFlushCursors = &Cursor;
  while (List->Posted) {
    // Cleared before the walk, so that a Post made by an Invoke brings another pass instead of
    // being lost.
    List->Posted = 0;
    for (CDelegate *Delegate = List->First; Delegate != nullptr; Delegate = Cursor.Next) {
      Cursor.Next = Delegate->Next;
      if (Delegate->Pending) {
        // Cleared before the call: a nested flush does not run this delegate again, and a new Post
        // from its Invoke survives.
        Delegate->Pending = 0;
        Delegate->Invoke();
      }
    }
  }
  mFlushCursors = Cursor.Outer;
}

VOID ResetGuiUpdateListState(VOID) {
  if (mUpdateList != nullptr) {
    for (CDelegate *Delegate = mUpdateList->First; Delegate != nullptr;) {
      CDelegate *Next = Delegate->Next;
      Delegate->Previous = nullptr;
      Delegate->Next = nullptr;
      Delegate = Next;
    }
  }
  FreePoolAndClear(&mUpdateList);
  mFlushCursors = nullptr;
}
