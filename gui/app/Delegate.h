// Delegates: small reference-counted objects whose calls are deferred to the end of the current
// loop turn through the update list.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

class CDelegate {
 public:
  CDelegate();
  CDelegate(const CDelegate &) = delete;
  CDelegate &operator=(const CDelegate &) = delete;

  virtual VOID AddRef();
  virtual VOID Release();  // At 0 the delegate is destroyed and freed.
  virtual VOID Post();     // Invoke runs once at the next flush, however often it was posted.
  virtual ~CDelegate();    // Takes the delegate out of the update list.
  virtual VOID Invoke() {}

  UINT64 Word;
  UINT8 Pending;
  CDelegate *Previous;
  CDelegate *Next;
  INT32 ReferenceCount;
};

struct UPDATE_LIST {
  UINT8 Posted;
  CDelegate *First;
};

/** The update list, created on first use; null only when the pool is exhausted. **/
UPDATE_LIST *GetUpdateList(VOID);

/**
  Runs the posted delegates: passes over the list while anything was posted, each pass calling
  Invoke of every pending delegate once. A delegate destroyed during a pass is skipped safely.
**/
VOID FlushDeferredUpdates(UPDATE_LIST *List);

/** Frees the update list (tests and board resets); delegates still alive are unlinked. **/
VOID ResetGuiUpdateListState(VOID);
