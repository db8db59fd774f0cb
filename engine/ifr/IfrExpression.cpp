// The IFR expression evaluator, condition folding, the INCONSISTENT_IF and NO_SUBMIT_IF checks,
// default expressions and the FORM_MAP expression evaluator.
#include "engine/ifr/IfrExpression.h"

#include "engine/HiiStrings.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrParser.h"
#include "engine/ifr/IfrSeams.h"
#include "engine/ifr/IfrTables.h"
#include "engine/ifr/IfrWalk.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"

namespace {

// A STRING value made while evaluating lives in the evaluator's own scratch table until the
// outermost evaluation ends: byte 2 of its value holds this mark and bytes 0-1 its scratch index.
// Only a string that leaves the evaluator (a result, a default) is added to the control's own
// formset, and an equal text added there before is reused; nothing is added to any other package.
constexpr UINT8 kScratchMark = 0x5C;

// The main evaluator and the map evaluator share this operand stack. An evaluation notes Count
// when it starts, works above that mark and puts Count back when it ends. The outermost evaluation
// sets Count to 0 but keeps the entry array, which is reused until ResetIfrExpressionState frees
// it.
IFR_VALUE_STACK mValueStack = {nullptr, 0, 0};
// The INCONSISTENT_IF or NO_SUBMIT_IF head whose expression is being evaluated, or null. While it
// is set, FindQuestion looks on the starting page for the condition record with this very pointer
// instead of for a question. Code that changes it saves the old value and restores it, because
// evaluations nest.
const UINT8 *mConditionUnderCheck = nullptr;
// Evaluations now in progress, main and map together. Zero tells a new evaluation that it is the
// outermost, which makes it responsible for emptying the value stack and freeing the scratch
// strings. It also bounds rules that refer to rules.
UINTN mEvaluationDepth = 0;
EFI_UNICODE_COLLATION_PROTOCOL *mCollation = nullptr;
// Set before the lookup is tried, so a failed lookup is remembered too and is not repeated at each
// string operation. ResetIfrExpressionState clears it.
BOOLEAN mCollationLocated = FALSE;

// Pops a binary operation's operands: the top value into Second, the one below it into First;
// the first failure stops it.
EFI_STATUS PopTwoValues(IFR_VALUE *First, IFR_VALUE *Second) {
  // The right operand was pushed last and so comes off first. For 7, 3, SUBTRACT the 3 goes into
  // Second and the 7 into First, which lets callers compute First minus Second.
  EFI_STATUS Status = PopValue(Second);
  if (!EFI_ERROR(Status)) {
    Status = PopValue(First);
  }
  return Status;
}

// Texts owned by the evaluation in progress; a scratch STRING value refers to one by its index
// here. FreeScratchStrings frees the texts but leaves the table allocated for the next evaluation.
CHAR16 **mScratchStrings = nullptr;
UINTN mScratchCount = 0;
UINTN mScratchCapacity = 0;

// Remembers a text that was added to a formset and the id it got there, so that evaluating the
// same expression again does not add the string again. Text is owned by the entry; null marks a
// free one.
struct MADE_STRING {
  UINT64 HiiHandle;
  EFI_STRING_ID StringId;
  CHAR16 *Text;
};
// The entries form a ring: the 65th new string replaces the first. A replaced text is merely
// forgotten here, so if it turns up again it is added to its formset a second time.
constexpr UINTN kMadeStringSlots = 64;
MADE_STRING mMadeStrings[kMadeStringSlots];
UINTN mMadeStringNext = 0;

// Characters of a TO_STRING number.
constexpr UINTN kNumberTextLength = 60;

// Control and page records keep the handle as a 64-bit number, so it is narrowed to the pointer
// size of the platform before the cast. CompareIfrValues makes the opposite conversion.
EFI_HII_HANDLE HandleOf(UINT64 Handle) { return reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Handle)); }

// The type has to be tested as well as the mark, because a plain number can hold the same byte:
// 0x5C0000 has 0x5C in byte 2 but is no string.
BOOLEAN IsScratch(const IFR_VALUE *Value) {
  return Value->Type == EFI_IFR_TYPE_STRING && Value->Value[2] == kScratchMark;
}

BOOLEAN IsBoolean(const IFR_VALUE *Value) { return Value->Type == EFI_IFR_TYPE_BOOLEAN; }
// Demands the BOOLEAN type, so the integer 1 does not count as true. A condition that yields a
// number therefore never takes effect.
BOOLEAN IsTrue(const IFR_VALUE *Value) { return IsBoolean(Value) && Value->Value[0] != 0; }
// This and IsNumeric rely on the order of the UEFI type codes: the four integer sizes come first,
// then BOOLEAN, TIME, DATE and STRING. IsInteger therefore refuses BOOLEAN, while IsNumeric
// accepts BOOLEAN, TIME and DATE and refuses STRING and what follows it.
BOOLEAN IsInteger(const IFR_VALUE *Value) { return Value->Type <= EFI_IFR_TYPE_NUM_SIZE_64; }
BOOLEAN IsNumeric(const IFR_VALUE *Value) { return Value->Type <= EFI_IFR_TYPE_DATE; }

VOID SetBoolean(IFR_VALUE *Value, BOOLEAN Flag) { SetIfrValue(Value, EFI_IFR_TYPE_BOOLEAN, Flag ? 1 : 0); }

// Finds the collation protocol at its first use. mCollation stays null when there is none, and the
// callers then use their own plain loops.
VOID Collation(VOID) {
  if (!mCollationLocated) {
    mCollationLocated = TRUE;
    if (EFI_ERROR(LocateUnicodeCollation(&mCollation))) {
      mCollation = nullptr;
    }
  }
}

// Changes the text in place, so it must be given a private copy and not a string that others still
// use. The callers pass the copies that ValueText made.
VOID ToUpperText(CHAR16 *Text) {
  Collation();
  if (mCollation != nullptr && mCollation->StrUpr != nullptr) {
    mCollation->StrUpr(mCollation, Text);
    return;
  }
  // Without the protocol just the letters a to z change; accented and other letters stay as they
  // are.
  for (; *Text != 0; Text++) {
    if (*Text >= u'a' && *Text <= u'z') {
      *Text = static_cast<CHAR16>(*Text - u'a' + u'A');
    }
  }
}

VOID ToLowerText(CHAR16 *Text) {
  Collation();
  if (mCollation != nullptr && mCollation->StrLwr != nullptr) {
    mCollation->StrLwr(mCollation, Text);
    return;
  }
  for (; *Text != 0; Text++) {
    if (*Text >= u'A' && *Text <= u'Z') {
      *Text = static_cast<CHAR16>(*Text - u'A' + u'a');
    }
  }
}

// '*' any run, '?' any one character, "[...]" a set with ranges; without regard to case.
BOOLEAN WildcardMatch(const CHAR16 *String, const CHAR16 *Pattern, UINTN Depth) {
  // Depth grows by one for each run of stars that is being tried, so this caps the recursion. A
  // pattern that needs more than 64 levels counts as not matching.
  if (Depth > 64) {
    return FALSE;
  }
  auto Upper = [](CHAR16 C) { return (C >= u'a' && C <= u'z') ? static_cast<CHAR16>(C - u'a' + u'A') : C; };
  while (*Pattern != 0) {
    if (*Pattern == u'*') {
      // A run of stars means the same as one star. Folding it here spends one recursion level on
      // it instead of several.
      while (*Pattern == u'*') {
        Pattern++;
      }
      if (*Pattern == 0) {
        return TRUE;
      }
      // Tries the rest of the pattern at each remaining position: "AB12" against "*12" fails at
      // "AB12" and "B12" and matches at "12". The empty tail need not be tried, because what
      // follows the star is not a star and needs at least one character.
      for (const CHAR16 *Cursor = String; *Cursor != 0; Cursor++) {
        if (WildcardMatch(Cursor, Pattern, Depth + 1)) {
          return TRUE;
        }
      }
      // The recursive call had to match the whole rest of the pattern, so when no position worked
      // there is nothing left to try.
      return FALSE;
    }
    if (*String == 0) {
      return FALSE;
    }
    if (*Pattern == u'[') {
      const CHAR16 *Cursor = Pattern + 1;
      BOOLEAN Matched = FALSE;
      while (*Cursor != 0 && *Cursor != u']') {
        CHAR16 Low = Upper(*Cursor);
        CHAR16 High = Low;
        // A '-' makes a range when a character other than the closing bracket follows it. In
        // "[a-]" it does not, so the set holds the letter and the dash itself.
        if (Cursor[1] == u'-' && Cursor[2] != 0 && Cursor[2] != u']') {
          High = Upper(Cursor[2]);
          // Moves to the upper end of the range; the increment at the end of the loop then steps
          // past it.
          Cursor += 2;
        }
        // The scan goes on after a hit, because Cursor must reach the closing bracket for the
        // pattern to continue behind it.
        if (Upper(*String) >= Low && Upper(*String) <= High) {
          Matched = TRUE;
        }
        Cursor++;
      }
      // A set without its closing bracket fails even if a character in it matched. The empty set
      // "[]" matches nothing.
      if (!Matched || *Cursor != u']') {
        return FALSE;
      }
      Pattern = Cursor + 1;
      String++;
      continue;
    }
    if (*Pattern != u'?' && Upper(*Pattern) != Upper(*String)) {
      return FALSE;
    }
    Pattern++;
    String++;
  }
  // The pattern is used up, so the match holds only if the string is too: "AB" does not match the
  // pattern "A".
  return *String == 0;
}

// Prefers the firmware's own matcher and falls back to WildcardMatch when the protocol or its
// function is absent. Both ignore case.
BOOLEAN MatchText(CHAR16 *String, CHAR16 *Pattern) {
  Collation();
  if (mCollation != nullptr && mCollation->MetaiMatch != nullptr) {
    return mCollation->MetaiMatch(mCollation, String, Pattern);
  }
  return WildcardMatch(String, Pattern, 0);
}

// Puts a text into the scratch table and makes Value a STRING naming it; the text is taken over.
EFI_STATUS MakeScratchString(CHAR16 *Text, IFR_VALUE *Value) {
  // A null text stands for a failed allocation. Callers can therefore pass the result of
  // AllocateCopyString straight in and get EFI_OUT_OF_RESOURCES back.
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (mScratchCount == mScratchCapacity) {
    UINTN NewCapacity = mScratchCapacity + 16;
    // The index has to fit in the two value bytes that hold it, so the table may not grow past
    // what 16 bits can number.
    if (NewCapacity > 0xFFFF) {
      // The text belongs to this function from the call on, so it is freed on failure as well.
      // Callers must not free it whatever the status.
      FreePool(Text);
      return EFI_OUT_OF_RESOURCES;
    }
    auto *NewTable = static_cast<CHAR16 **>(
        ReallocateZeroPool(mScratchStrings, mScratchCapacity * sizeof(CHAR16 *), NewCapacity * sizeof(CHAR16 *)));
    if (NewTable == nullptr) {
      FreePool(Text);
      return EFI_OUT_OF_RESOURCES;
    }
    mScratchStrings = NewTable;
    mScratchCapacity = NewCapacity;
  }
  UINT16 Index = static_cast<UINT16>(mScratchCount);
  mScratchStrings[mScratchCount++] = Text;
  // Clears the bytes behind the index and the mark, so the value holds no leftovers of what was
  // there before.
  ZeroMem(Value, sizeof(*Value));
  Value->Type = EFI_IFR_TYPE_STRING;
  CopyMem(Value->Value, &Index, 2);
  Value->Value[2] = kScratchMark;
  return EFI_SUCCESS;
}

// Makes every scratch STRING value still around meaningless, since its index no longer names a
// text. A result that must outlive the evaluation has to go through MaterializeString first.
VOID FreeScratchStrings(VOID) {
  for (UINTN Index = 0; Index < mScratchCount; Index++) {
    FreePool(mScratchStrings[Index]);
  }
  mScratchCount = 0;
}

// The text of a STRING value (a new copy the caller frees), or null when it names no string.
CHAR16 *ValueText(const IFR_VALUE *Value, UINT64 HiiHandle) {
  if (Value->Type != EFI_IFR_TYPE_STRING) {
    return nullptr;
  }
  // This test comes first because the same two bytes are a table index in a scratch value and a
  // string id in any other STRING. Index 5 and id 5 have nothing to do with each other.
  if (IsScratch(Value)) {
    UINT16 Index = IfrValueU16(Value);
    return Index < mScratchCount ? AllocateCopyString(mScratchStrings[Index]) : nullptr;
  }
  EFI_STRING_ID Id = IfrValueU16(Value);
  // Id 0 names no string, so no lookup is made.
  if (Id == 0) {
    return nullptr;
  }
  return GetHiiString(HandleOf(HiiHandle), Id, nullptr);
}

// Turns a scratch STRING that leaves the evaluator into a string of the control's formset.
EFI_STATUS MaterializeString(IFR_VALUE *Value, UINT64 HiiHandle) {
  // Values of other types and strings that already have an id pass through unchanged, so callers
  // can use this on any result.
  if (!IsScratch(Value)) {
    return EFI_SUCCESS;
  }
  CHAR16 *Text = ValueText(Value, HiiHandle);
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (MADE_STRING &Made : mMadeStrings) {
    // The handle must match as well as the text, because a string id has meaning within one
    // package list. The comparison is exact: texts that differ in case get separate ids.
    if (Made.Text != nullptr && Made.HiiHandle == HiiHandle && StrCmp(Made.Text, Text) == 0) {
      FreePool(Text);
      SetIfrStringValue(Value, Made.StringId);
      return EFI_SUCCESS;
    }
  }
  EFI_STRING_ID Id = AddStringAllLanguages(HandleOf(HiiHandle), Text);
  if (Id == INVALID_STRING_ID || Id == 0) {
    FreePool(Text);
    return EFI_OUT_OF_RESOURCES;
  }
  // While the ring fills, this slot is free; after that it is the oldest one. Replacing it frees
  // the remembered text and leaves the string in its formset, where a value may still refer to it.
  MADE_STRING &Slot = mMadeStrings[mMadeStringNext];
  mMadeStringNext = (mMadeStringNext + 1) % kMadeStringSlots;
  if (Slot.Text != nullptr) {
    FreePool(Slot.Text);
  }
  // The slot takes over Text, so it is not freed on this path.
  Slot = {HiiHandle, Id, Text};
  SetIfrStringValue(Value, Id);
  return EFI_SUCCESS;
}

// The value is off the stack even when its type is refused. That is harmless because the
// evaluation fails then and its end resets the stack count. BOOLEAN does not count as an integer
// here.
EFI_STATUS PopInteger(IFR_VALUE *Value) {
  EFI_STATUS Status = PopValue(Value);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return IsInteger(Value) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// Pops a STRING's text: EFI_INVALID_PARAMETER for another type, MissingStatus when it names none.
EFI_STATUS PopText(UINT64 HiiHandle, CHAR16 **Text, EFI_STATUS MissingStatus) {
  IFR_VALUE Value;
  EFI_STATUS Status = PopValue(&Value);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A number is an error of type, while a STRING without a text gives the caller's MissingStatus;
  // LENGTH and CATENATE, for example, report that case differently.
  if (Value.Type != EFI_IFR_TYPE_STRING) {
    return EFI_INVALID_PARAMETER;
  }
  *Text = ValueText(&Value, HiiHandle);
  return *Text == nullptr ? MissingStatus : EFI_SUCCESS;
}

// Holds the operand texts that StringOperation pops and frees them when it returns. An operation
// that fails after its first operand therefore leaks nothing. Result texts do not belong in here,
// because the scratch table takes them over.
struct TEXTS {
  CHAR16 *Items[3] = {nullptr, nullptr, nullptr};
  ~TEXTS() {
    for (CHAR16 *&Item : Items) {
      if (Item != nullptr) {
        FreePool(Item);
      }
    }
  }
};

// Steps with IfrNext, not IfrSkipScope, so a THIS nested in inner scopes is found as well. Returns
// null when the scope has no end or holds no THIS.
const UINT8 *FindThis(const UINT8 *Condition) {
  const UINT8 *End = IfrScopeEnd(Condition);
  if (End == nullptr) {
    return nullptr;
  }
  for (const UINT8 *Cursor = Condition; Cursor != nullptr && Cursor < End; Cursor = IfrNext(Cursor)) {
    if (IfrOpcode(Cursor) == EFI_IFR_THIS_OP) {
      return Cursor;
    }
  }
  return nullptr;
}

BOOLEAN IsConditionRecord(const CONTROL_INFO *Control) {
  UINT16 Type = Control->ControlType & CONTROL_TYPE_MASK;
  return Type == CONTROL_TYPE_INCONSISTENT_IF || Type == CONTROL_TYPE_NO_SUBMIT_IF;
}

// Rules are left out because their QuestionId field holds a rule number, as EvaluateRuleRef shows.
// Rule 3 would otherwise be taken for question 3.
BOOLEAN IsQuestionRecord(const CONTROL_INFO *Control) {
  UINT16 Type = Control->ControlType & CONTROL_TYPE_MASK;
  return Control->Opcode != nullptr && Type != CONTROL_TYPE_NONE && Type != CONTROL_TYPE_RULE &&
         !IsConditionRecord(Control);
}

// The question QuestionId of a page, or of another page of the same handle; the record position
// on the page is reported for the THIS walk of condition records.
const CONTROL_INFO *FindQuestion(UINT16 QuestionId, UINT16 PageIndex, const PAGE_INFO **FoundPage,
                                 UINT32 *FoundIndex) {
  // A page without a handle belongs to no formset, so nothing can be looked up from it.
  const PAGE_INFO *Page = SessionPage(PageIndex);
  if (Page == nullptr || Page->HiiHandle == 0) {
    return nullptr;
  }
  // The starting page is searched first, so its own question wins if another page has the same id.
  for (UINT32 Index = 0; Index < Page->ControlCount; Index++) {
    const CONTROL_INFO *Control = SessionPageControl(Page, Index);
    if (Control == nullptr || Control->QuestionId != QuestionId) {
      continue;
    }
    // During a check the control being evaluated is the condition record itself, and THIS asks for
    // that record's QuestionId. Matching the Condition pointer picks this record out of several
    // checks that share one question id. GetQuestionValue then goes from the record to the
    // question.
    BOOLEAN Match = mConditionUnderCheck == nullptr
                        ? IsQuestionRecord(Control)
                        : (IsConditionRecord(Control) && Control->Condition == mConditionUnderCheck);
    if (Match) {
      *FoundPage = Page;
      *FoundIndex = Index;
      return Control;
    }
  }
  // This pass covers the starting page again on purpose. During a check the first pass accepts
  // nothing but the check's own record, so an ordinary question on the same page is found here.
  UINT32 Count = SessionPageCount();
  for (UINT32 Other = 0; Other < Count; Other++) {
    const PAGE_INFO *Candidate = SessionPage(Other);
    if (Candidate == nullptr || Candidate->HiiHandle != Page->HiiHandle) {
      continue;
    }
    for (UINT32 Index = 0; Index < Candidate->ControlCount; Index++) {
      const CONTROL_INFO *Control = SessionPageControl(Candidate, Index);
      if (Control != nullptr && Control->QuestionId == QuestionId && IsQuestionRecord(Control)) {
        *FoundPage = Candidate;
        *FoundIndex = Index;
        return Control;
      }
    }
  }
  return nullptr;
}

// Where a question's value lives: its variable, offset and width (at most 8 bytes).
VOID QuestionStorage(const CONTROL_INFO *Control, UINT32 *Offset, UINT32 *Width) {
  *Offset = IfrRead16(Control->Opcode, 10);
  // The two bytes read at 10 are the VarStoreInfo of the question header. They are an offset
  // unless the variable is a name/value store.
  const VARIABLE_INFO *Variable = SessionVariable(Control->VariableIndex);
  if (Variable != nullptr && (Variable->VariableFlags & VARIABLE_FLAG_NAME_VALUE) != 0) {
    *Offset = 0;  // A name/value store holds one value: its VarStoreInfo is a name, not an offset.
  }
  // Callers read into or write from a 64-bit value, so a wider question is cut to its first 8
  // bytes. Width 0 is passed on, and each caller decides what it means.
  UINT32 StorageWidth = GetQuestionStorageWidth(Control->Opcode);
  *Width = StorageWidth < 8 ? StorageWidth : 8;
}

EFI_STATUS EvaluateExpressionAt(const CONTROL_INFO *Control, const UINT8 *Start, BOOLEAN WithHead,
                                IFR_VALUE *Result, UINTN *Consumed, BOOLEAN *EndedAtEnd);

// The type has to be set here because GetQuestionValue fills in just the value bytes for an
// ordinary question. References thus read as 64-bit numbers whatever the question's own type; the
// STRING case of THIS in a check replaces the type.
EFI_STATUS ReadQuestionRef(const CONTROL_INFO *Context, UINT16 QuestionId, UINT16 PageIndex, IFR_VALUE *Value) {
  SetIfrValue(Value, EFI_IFR_TYPE_NUM_SIZE_64, 0);
  return GetQuestionValue(QuestionId, PageIndex, Value);
}

EFI_STATUS EvaluateRuleRef(const CONTROL_INFO *Control, UINT8 RuleId, IFR_VALUE *Result) {
  // Rules can refer to each other or to themselves, so the nesting depth is the one thing that
  // ends such a loop. The count includes the evaluation that made the reference.
  if (mEvaluationDepth >= IFR_MAX_RULE_DEPTH) {
    return EFI_ABORTED;
  }
  const PAGE_INFO *Page = SessionPage(Control->PageIndex);
  if (Page == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Looks on the control's own page. The first rule with this number and an expression is used,
  // and a second one with the same number is not reached.
  for (UINT32 Index = 0; Index < Page->ControlCount; Index++) {
    const CONTROL_INFO *Rule = SessionPageControl(Page, Index);
    if (Rule == nullptr || (Rule->ControlType & CONTROL_TYPE_MASK) != CONTROL_TYPE_RULE ||
        Rule->QuestionId != RuleId || Rule->Condition == nullptr) {
      continue;
    }
    CONTROL_INFO Copy = *Rule;
    UINTN Consumed = 0;
    BOOLEAN EndedAtEnd = FALSE;
    // A rule's Condition is its expression itself: evaluated without a head opcode.
    return EvaluateExpressionAt(&Copy, Rule->Condition, FALSE, Result, &Consumed, &EndedAtEnd);
  }
  return EFI_NOT_FOUND;
}

// Pops the operands and writes the outcome to Result, but pushes nothing: EvaluateOpcode does
// that. On an error some operands may be gone already, and EvaluateExpressionAt restores the stack
// count then. Operands come off in reverse, so the last one pushed is handled first.
EFI_STATUS StringOperation(const CONTROL_INFO *Control, const UINT8 *Op, IFR_VALUE *Result) {
  UINT64 Handle = Control->HiiHandle;
  TEXTS Texts;
  IFR_VALUE A;
  IFR_VALUE B;
  EFI_STATUS Status;
  switch (IfrOpcode(Op)) {
    case EFI_IFR_TO_LOWER_OP:
    case EFI_IFR_TO_UPPER_OP: {
      Status = PopValue(&A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (A.Type != EFI_IFR_TYPE_STRING) {
        return EFI_UNSUPPORTED;
      }
      // ValueText gives a copy, so changing the case leaves the formset's string alone. The
      // changed copy then moves into the scratch table.
      CHAR16 *Text = ValueText(&A, Handle);
      if (Text == nullptr) {
        return EFI_NOT_FOUND;
      }
      if (IfrOpcode(Op) == EFI_IFR_TO_LOWER_OP) {
        ToLowerText(Text);
      } else {
        ToUpperText(Text);
      }
      return MakeScratchString(Text, Result);
    }
    case EFI_IFR_TO_STRING_OP: {
      // The format byte lies at offset 2, so an opcode shorter than three bytes does not have it.
      if (IfrLength(Op) < 3) {
        return EFI_INVALID_PARAMETER;
      }
      Status = PopValue(&A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (A.Type == EFI_IFR_TYPE_STRING) {
        *Result = A;
        return EFI_SUCCESS;
      }
      const CHAR16 *Format;
      if (IsInteger(&A)) {
        // The same 64 bits read differently by format: all ones is 18446744073709551615 under
        // format 0 and -1 under format 1.
        switch (Op[2]) {
          case 0:
            Format = u"%lu";  // EFI_IFR_STRING_UNSIGNED_DEC
            break;
          case 1:
            Format = u"%ld";
            break;
          case 2:
            Format = u"%lx";
            break;
          case 3:
            Format = u"%lX";
            break;
          default:
            return EFI_UNSUPPORTED;
        }
        // One zeroed character more than the length given to FormatString leaves room for the end
        // of the text. A 64-bit decimal needs at most 20 characters.
        auto *Text = static_cast<CHAR16 *>(AllocateZeroPool((kNumberTextLength + 1) * sizeof(CHAR16)));
        if (Text == nullptr) {
          return EFI_OUT_OF_RESOURCES;
        }
        FormatString(Text, kNumberTextLength, Format, IfrValueU64(&A));
        return MakeScratchString(Text, Result);
      }
      if (IsBoolean(&A)) {
        return MakeScratchString(AllocateCopyString(A.Value[0] != 0 ? u"True" : u"False"), Result);
      }
      return EFI_UNSUPPORTED;
    }
    case EFI_IFR_TO_UINT_OP: {
      Status = PopValue(&A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // Refuses the types behind STRING, such as OTHER and UNDEFINED. A BOOLEAN, TIME or DATE
      // keeps its bits and becomes a 64-bit number.
      if (A.Type > EFI_IFR_TYPE_STRING) {
        return EFI_UNSUPPORTED;
      }
      if (A.Type != EFI_IFR_TYPE_STRING) {
        SetIfrValue(Result, EFI_IFR_TYPE_NUM_SIZE_64, IfrValueU64(&A));
        return EFI_SUCCESS;
      }
      CHAR16 *Text = ValueText(&A, Handle);
      if (Text == nullptr) {
        return EFI_NOT_FOUND;
      }
      // After this one spelling of the hexadecimal prefix and digits is enough: "0x1f" becomes
      // "0X1F" and gives 31.
      ToUpperText(Text);
      const CHAR16 *Cursor = Text;
      while (*Cursor == u' ') {
        Cursor++;
      }
      UINT64 Number = 0;
      BOOLEAN Digits = FALSE;
      BOOLEAN Overflow = FALSE;
      if (Cursor[0] == u'0' && Cursor[1] == u'X') {
        for (Cursor += 2; *Cursor != 0; Cursor++) {
          UINTN Digit;
          if (*Cursor >= u'0' && *Cursor <= u'9') {
            Digit = *Cursor - u'0';
          } else if (*Cursor >= u'A' && *Cursor <= u'F') {
            Digit = *Cursor - u'A' + 10;
          } else {
            break;
          }
          // Tested before the shift, which would push the top four bits out. The flag stays set
          // once it is raised, because Number is meaningless from then on.
          Overflow = Overflow || (Number >> 60) != 0;
          Number = (Number << 4) | Digit;
          Digits = TRUE;
        }
      } else {
        for (; *Cursor >= u'0' && *Cursor <= u'9'; Cursor++) {
          UINT64 Digit = static_cast<UINT64>(*Cursor - u'0');
          // Asks whether Number * 10 + Digit still fits, without computing it. For
          // 18446744073709551615 the value before the last digit is 1844674407370955161 and the
          // limit for digit 5 is the same, so it fits. With a last digit of 6 the limit is one
          // lower, and it overflows.
          Overflow = Overflow || Number > (~0ULL - Digit) / 10;
          Number = Number * 10 + Digit;
          Digits = TRUE;
        }
      }
      while (*Cursor == u' ') {
        Cursor++;
      }
      // "0x" has no digits and "12 kg" has text left over, so both are invalid. Spaces before and
      // after the number are allowed. Validity is worked out before Text is freed because Cursor
      // points into it.
      BOOLEAN Valid = Digits && !Overflow && *Cursor == 0;
      FreePool(Text);
      if (!Valid) {
        // A text that is no number is not an error of the evaluation: it goes on with an UNDEFINED
        // value.
        SetIfrValue(Result, EFI_IFR_TYPE_UNDEFINED, 0);
      } else {
        SetIfrValue(Result, EFI_IFR_TYPE_NUM_SIZE_64, Number);
      }
      return EFI_SUCCESS;
    }
    case EFI_IFR_TO_BOOLEAN_OP: {
      Status = PopValue(&A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (IsNumeric(&A)) {
        SetBoolean(Result, IfrValueU64(&A) != 0);
        return EFI_SUCCESS;
      }
      // Types that are neither numeric nor STRING pass through as they are.
      if (A.Type != EFI_IFR_TYPE_STRING) {
        *Result = A;
        return EFI_SUCCESS;
      }
      CHAR16 *Text = ValueText(&A, Handle);
      if (Text == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      if (StrCmp(Text, u"true") == 0) {
        SetBoolean(Result, TRUE);
      } else if (StrCmp(Text, u"false") == 0) {
        SetBoolean(Result, FALSE);
      } else {
        // Other texts become OTHER, which the boolean operators and the comparisons refuse.
        SetIfrValue(Result, EFI_IFR_TYPE_OTHER, 0);
      }
      FreePool(Text);
      return EFI_SUCCESS;
    }
    case EFI_IFR_LENGTH_OP: {
      Status = PopText(Handle, &Texts.Items[0], EFI_INVALID_PARAMETER);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      SetIfrValue(Result, EFI_IFR_TYPE_NUM_SIZE_64, StrLen(Texts.Items[0]));
      return EFI_SUCCESS;
    }
    case EFI_IFR_CATENATE_OP: {
      // The right part is on top of the stack. For "AB", "CD" the first pop fills slot 1 with
      // "CD", the second fills slot 0 with "AB", and the result is "ABCD".
      Status = PopText(Handle, &Texts.Items[1], EFI_NOT_FOUND);
      if (!EFI_ERROR(Status)) {
        Status = PopText(Handle, &Texts.Items[0], EFI_NOT_FOUND);
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      UINTN Left = StrLen(Texts.Items[0]);
      UINTN Right = StrLen(Texts.Items[1]);
      // The zeroed block supplies the terminator, since the two copies move just the characters.
      auto *Text = static_cast<CHAR16 *>(AllocateZeroPool((Left + Right + 1) * sizeof(CHAR16)));
      if (Text == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      CopyMem(Text, Texts.Items[0], Left * sizeof(CHAR16));
      CopyMem(Text + Left, Texts.Items[1], Right * sizeof(CHAR16));
      return MakeScratchString(Text, Result);
    }
    case EFI_IFR_MID_OP: {
      Status = PopInteger(&A);  // Length
      if (!EFI_ERROR(Status)) {
        Status = PopInteger(&B);  // Position
      }
      if (!EFI_ERROR(Status)) {
        Status = PopText(Handle, &Texts.Items[0], EFI_NOT_FOUND);
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      UINT64 Length = IfrValueU64(&A);
      UINT64 Position = IfrValueU64(&B);
      UINTN TextLength = StrLen(Texts.Items[0]);
      // A position at or past the end, a length of 0 and an empty text give an empty string, not
      // an error.
      if (Length == 0 || TextLength == 0 || Position >= TextLength) {
        return MakeScratchString(AllocateCopyString(u""), Result);
      }
      // Written as a subtraction because Position + Length could wrap. Position is below
      // TextLength here, so the difference is at least 1. For "ABCDE" at position 1 with length 10
      // the length becomes 4 and the result "BCDE".
      if (Length > TextLength - Position) {
        Length = TextLength - Position;
      }
      auto *Text = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
      if (Text == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      CopyMem(Text, Texts.Items[0] + Position, Length * sizeof(CHAR16));
      return MakeScratchString(Text, Result);
    }
    case EFI_IFR_FIND_OP: {
      if (IfrLength(Op) < 3) {
        return EFI_INVALID_PARAMETER;
      }
      if (Op[2] > 1) {
        return EFI_UNSUPPORTED;
      }
      Status = PopInteger(&A);  // Start
      if (!EFI_ERROR(Status)) {
        Status = PopText(Handle, &Texts.Items[1], EFI_NOT_FOUND);  // What
      }
      if (!EFI_ERROR(Status)) {
        Status = PopText(Handle, &Texts.Items[0], EFI_NOT_FOUND);  // Where
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // Format 1 ignores case. Both texts are private copies, so they can simply be folded to
      // upper case before the search.
      if (Op[2] == 1) {
        ToUpperText(Texts.Items[0]);
        ToUpperText(Texts.Items[1]);
      }
      UINT64 Start = IfrValueU64(&A);
      UINTN TextLength = StrLen(Texts.Items[0]);
      // All ones means not found. A start at or past the end of the text gives it as well.
      UINT64 Found = ~0ULL;
      if (Start < TextLength) {
        CHAR16 *Hit = StrStr(Texts.Items[0] + Start, Texts.Items[1]);
        if (Hit != nullptr) {
          // The position counts from the beginning of the text, not from Start: finding "A" in
          // "ABCABC" from 1 gives 3.
          Found = static_cast<UINT64>(Hit - Texts.Items[0]);
        }
      }
      SetIfrValue(Result, EFI_IFR_TYPE_NUM_SIZE_64, Found);
      return EFI_SUCCESS;
    }
    case EFI_IFR_TOKEN_OP: {
      Status = PopInteger(&A);  // Index
      if (!EFI_ERROR(Status)) {
        Status = PopText(Handle, &Texts.Items[1], EFI_NOT_FOUND);  // Delimiter
      }
      if (!EFI_ERROR(Status)) {
        Status = PopText(Handle, &Texts.Items[0], EFI_NOT_FOUND);
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      UINT64 Skip = IfrValueU64(&A);
      const CHAR16 *Delimiter = Texts.Items[1];
      // The delimiter is searched as a whole string, not as a set of single characters.
      UINTN DelimiterLength = StrLen(Delimiter);
      const CHAR16 *Cursor = Texts.Items[0];
      if (DelimiterLength == 0) {
        // Without a delimiter the whole text is token 0.
        return MakeScratchString(AllocateCopyString(Skip == 0 ? Cursor : u""), Result);
      }
      // Skips one delimiter for each token in front of the wanted one. In "a;b;c" with index 1 the
      // cursor moves to "b;c", and the next delimiter ends the token "b". A large index costs no
      // extra time, because the loop returns as soon as no delimiter is left.
      for (UINT64 Index = 0; Index < Skip; Index++) {
        const CHAR16 *Hit = StrStr(Cursor, Delimiter);
        if (Hit == nullptr) {
          return MakeScratchString(AllocateCopyString(u""), Result);
        }
        Cursor = Hit + DelimiterLength;
      }
      const CHAR16 *End = StrStr(Cursor, Delimiter);
      // The last token has no delimiter behind it and runs to the end of the text.
      UINTN Length = End == nullptr ? StrLen(Cursor) : static_cast<UINTN>(End - Cursor);
      auto *Text = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
      if (Text == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      CopyMem(Text, Cursor, Length * sizeof(CHAR16));
      return MakeScratchString(Text, Result);
    }
    case EFI_IFR_SPAN_OP: {
      if (IfrLength(Op) < 3) {
        return EFI_INVALID_PARAMETER;
      }
      Status = PopInteger(&A);  // Start
      if (!EFI_ERROR(Status)) {
        Status = PopText(Handle, &Texts.Items[1], EFI_NOT_FOUND);  // Character pairs
      }
      if (!EFI_ERROR(Status)) {
        Status = PopText(Handle, &Texts.Items[0], EFI_NOT_FOUND);
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (Op[2] > 1) {
        return EFI_UNSUPPORTED;
      }
      BOOLEAN FirstNonMatching = Op[2] == 1;
      UINT64 Start = IfrValueU64(&A);
      UINTN TextLength = StrLen(Texts.Items[0]);
      // Unlike FIND, which reports not found, a start at or past the end makes this operation
      // fail. This also covers an empty text.
      if (Start >= TextLength) {
        return EFI_UNSUPPORTED;
      }
      // The text is read as pairs of lowest and highest character. Clearing the low bit drops an
      // odd last one: of "az0" two characters are used, the range a to z.
      UINTN PairLength = StrLen(Texts.Items[1]) & ~static_cast<UINTN>(1);
      UINT64 Index = Start;
      for (; Index < TextLength; Index++) {
        CHAR16 C = Texts.Items[0][Index];
        BOOLEAN Inside = FALSE;
        for (UINTN Pair = 0; Pair < PairLength; Pair += 2) {
          if (C >= Texts.Items[1][Pair] && C <= Texts.Items[1][Pair + 1]) {
            Inside = TRUE;
            break;
          }
        }
        // With flag 0 the scan stops at the first character inside a range, with flag 1 at the
        // first one outside. For "123abc" from 0 with the pair "09", flag 0 gives 0 and flag 1
        // gives 3.
        if (Inside != FirstNonMatching) {
          break;
        }
      }
      // The position counts from the beginning of the text and equals its length when nothing
      // stopped the scan.
      SetIfrValue(Result, EFI_IFR_TYPE_NUM_SIZE_64, Index);
      return EFI_SUCCESS;
    }
    case EFI_IFR_MATCH_OP:
    case EFI_IFR_MATCH2_OP: {
      // Here the string lies on top and the pattern below it, so slot 0 is filled first, unlike in
      // the operations above.
      Status = PopText(Handle, &Texts.Items[0], EFI_INVALID_PARAMETER);  // String
      if (!EFI_ERROR(Status)) {
        Status = PopText(Handle, &Texts.Items[1], EFI_INVALID_PARAMETER);  // Pattern
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (IfrOpcode(Op) == EFI_IFR_MATCH2_OP) {
        // Regular-expression syntaxes need a regular-expression protocol this board has not.
        return EFI_UNSUPPORTED;
      }
      SetBoolean(Result, MatchText(Texts.Items[0], Texts.Items[1]));
      return EFI_SUCCESS;
    }
    default:
      return EFI_UNSUPPORTED;
  }
}

// Evaluates one opcode of the main evaluator; Handled is FALSE for an opcode that ends the
// expression.
EFI_STATUS EvaluateOpcode(const CONTROL_INFO *Control, const UINT8 *Op, BOOLEAN *Handled) {
  IFR_VALUE Result;
  IFR_VALUE A;
  IFR_VALUE B;
  IFR_VALUE C;
  SetBoolean(&Result, FALSE);
  EFI_STATUS Status = EFI_SUCCESS;
  // The cases compare this with the bytes they need before they use fields of the opcode, so that
  // an opcode that is too short fails instead of lending bytes from the next one.
  UINT8 Length = IfrLength(Op);
  *Handled = TRUE;
  switch (IfrOpcode(Op)) {
    case EFI_IFR_EQ_ID_VAL_OP: {
      if (Length < 6) {
        return EFI_INVALID_PARAMETER;
      }
      Status = ReadQuestionRef(Control, IfrRead16(Op, 2), Control->PageIndex, &A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // The whole 64-bit value is compared with the opcode's 16-bit one, so a question holding
      // 0x10005 does not equal 5.
      SetBoolean(&Result, IfrValueU64(&A) == IfrRead16(Op, 4));
      break;
    }
    case EFI_IFR_EQ_ID_ID_OP: {
      if (Length < 6) {
        return EFI_INVALID_PARAMETER;
      }
      Status = ReadQuestionRef(Control, IfrRead16(Op, 2), Control->PageIndex, &A);
      if (!EFI_ERROR(Status)) {
        // The second question is read only if the first one could be. In a check either may be a
        // scratch string, which is why the comparison gets the string handle.
        Status = ReadQuestionRef(Control, IfrRead16(Op, 4), Control->PageIndex, &B);
      }
      INTN Order = 0;
      if (!EFI_ERROR(Status)) {
        Status = CompareIfrValues(&A, &B, HandleOf(Control->HiiHandle), &Order);
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      SetBoolean(&Result, Order == 0);
      break;
    }
    case EFI_IFR_EQ_ID_VAL_LIST_OP: {
      UINT16 Count = IfrRead16(Op, 4);
      // The list must lie inside the opcode: a length of 10 has room for two values, and a count
      // of 3 would need 12. The sum is made in UINTN so that a large count cannot wrap.
      if (Length < 6 || 6 + 2 * static_cast<UINTN>(Count) > Length) {
        return EFI_INVALID_PARAMETER;
      }
      Status = ReadQuestionRef(Control, IfrRead16(Op, 2), Control->PageIndex, &A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      UINT16 Value = static_cast<UINT16>(IfrValueU64(&A));
      BOOLEAN Any = FALSE;
      // Ends at the first equal entry. An empty list gives false.
      for (UINT16 Index = 0; Index < Count && !Any; Index++) {
        Any = IfrRead16(Op, 6 + 2 * Index) == Value;
      }
      SetBoolean(&Result, Any);
      break;
    }
    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP:
      Status = PopTwoValues(&A, &B);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (!IsBoolean(&A) || !IsBoolean(&B)) {
        return EFI_INVALID_PARAMETER;
      }
      // Both operands were evaluated before this opcode was reached, so there is no short cut: an
      // error in the right one fails the expression even when the left one decides the result.
      SetBoolean(&Result, IfrOpcode(Op) == EFI_IFR_AND_OP ? (IsTrue(&A) && IsTrue(&B)) : (IsTrue(&A) || IsTrue(&B)));
      break;
    case EFI_IFR_NOT_OP:
      Status = PopValue(&A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (!IsBoolean(&A)) {
        return EFI_INVALID_PARAMETER;
      }
      SetBoolean(&Result, !IsTrue(&A));
      break;
    case EFI_IFR_TO_LOWER_OP:
    case EFI_IFR_TO_UPPER_OP:
    case EFI_IFR_TO_STRING_OP:
    case EFI_IFR_TO_UINT_OP:
    case EFI_IFR_TO_BOOLEAN_OP:
    case EFI_IFR_LENGTH_OP:
    case EFI_IFR_CATENATE_OP:
    case EFI_IFR_MID_OP:
    case EFI_IFR_FIND_OP:
    case EFI_IFR_TOKEN_OP:
    case EFI_IFR_SPAN_OP:
    case EFI_IFR_MATCH_OP:
    case EFI_IFR_MATCH2_OP:
      Status = StringOperation(Control, Op, &Result);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      break;
    case EFI_IFR_VERSION_OP:
      SetIfrValue(&Result, EFI_IFR_TYPE_NUM_SIZE_16, IFR_EXPRESSION_VERSION);
      break;
    case EFI_IFR_EQUAL_OP:
    case EFI_IFR_NOT_EQUAL_OP:
    case EFI_IFR_GREATER_THAN_OP:
    case EFI_IFR_GREATER_EQUAL_OP:
    case EFI_IFR_LESS_THAN_OP:
    case EFI_IFR_LESS_EQUAL_OP: {
      Status = PopTwoValues(&A, &B);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // Limits the right operand to integers, BOOLEAN and STRING. CompareIfrValues then checks the
      // left one and refuses to compare a STRING with another type.
      if (!(B.Type < EFI_IFR_TYPE_TIME || B.Type == EFI_IFR_TYPE_STRING)) {
        return EFI_INVALID_PARAMETER;
      }
      INTN Order = 0;
      Status = CompareIfrValues(&A, &B, HandleOf(Control->HiiHandle), &Order);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      BOOLEAN Flag;
      // Order has the sign of left compared with right. For 3, 5, LESS_THAN it is -1, so the flag
      // is true.
      switch (IfrOpcode(Op)) {
        case EFI_IFR_EQUAL_OP:
          Flag = Order == 0;
          break;
        case EFI_IFR_NOT_EQUAL_OP:
          Flag = Order != 0;
          break;
        case EFI_IFR_GREATER_THAN_OP:
          Flag = Order > 0;
          break;
        case EFI_IFR_GREATER_EQUAL_OP:
          Flag = Order >= 0;
          break;
        case EFI_IFR_LESS_THAN_OP:
          Flag = Order < 0;
          break;
        // LESS_EQUAL is the one opcode of this group without a case of its own.
        default:
          Flag = Order <= 0;
          break;
      }
      SetBoolean(&Result, Flag);
      break;
    }
    case EFI_IFR_BITWISE_AND_OP:
    case EFI_IFR_BITWISE_OR_OP:
    case EFI_IFR_SHIFT_LEFT_OP:
    case EFI_IFR_SHIFT_RIGHT_OP:
    case EFI_IFR_ADD_OP:
    case EFI_IFR_SUBTRACT_OP:
    case EFI_IFR_MULTIPLY_OP:
    case EFI_IFR_DIVIDE_OP:
    case EFI_IFR_MODULO_OP: {
      Status = PopTwoValues(&A, &B);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (!IsNumeric(&A) || !IsNumeric(&B)) {
        return EFI_INVALID_PARAMETER;
      }
      // The arithmetic is unsigned and 64 bits wide, whatever the operand types, and wraps around:
      // 3 - 5 gives 0xFFFFFFFFFFFFFFFE.
      UINT64 Left = IfrValueU64(&A);
      UINT64 Right = IfrValueU64(&B);
      // MULTIPLY, DIVIDE and MODULO use just the low 32 bits of the right operand. A divisor of
      // 0x100000000 thus becomes 0 and takes the division by zero path.
      UINT64 Right32 = Right & 0xFFFFFFFFULL;
      UINT64 Value = 0;
      switch (IfrOpcode(Op)) {
        case EFI_IFR_BITWISE_AND_OP:
          Value = Left & Right;
          break;
        case EFI_IFR_BITWISE_OR_OP:
          Value = Left | Right;
          break;
        case EFI_IFR_SHIFT_LEFT_OP:
          // A shift by 64 or more is undefined in C++, so the count is taken modulo 64: a count of
          // 65 shifts by 1.
          Value = Left << (Right & 63);
          break;
        case EFI_IFR_SHIFT_RIGHT_OP:
          Value = Left >> (Right & 63);
          break;
        case EFI_IFR_ADD_OP:
          Value = Left + Right;
          break;
        case EFI_IFR_SUBTRACT_OP:
          Value = Left - Right;
          break;
        case EFI_IFR_MULTIPLY_OP:
          Value = Left * Right32;
          break;
        case EFI_IFR_DIVIDE_OP:
        case EFI_IFR_MODULO_OP:
          if (Right32 == 0) {
            // Division by zero yields an undefined value, which no later operator accepts.
            SetIfrValue(&Result, EFI_IFR_TYPE_UNDEFINED, 0);
            // Pushes here and returns, because the code after the switch would type the result as
            // a number.
            return PushValue(&Result);
          }
          Value = IfrOpcode(Op) == EFI_IFR_DIVIDE_OP ? Left / Right32 : Left % Right32;
          break;
        default:
          break;
      }
      SetIfrValue(&Result, EFI_IFR_TYPE_NUM_SIZE_64, Value);
      break;
    }
    case EFI_IFR_BITWISE_NOT_OP:
      Status = PopValue(&A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (!IsNumeric(&A)) {
        return EFI_INVALID_PARAMETER;
      }
      SetIfrValue(&Result, EFI_IFR_TYPE_NUM_SIZE_64, ~IfrValueU64(&A));
      break;
    case EFI_IFR_RULE_REF_OP:
      if (Length < 3) {
        return EFI_INVALID_PARAMETER;
      }
      // The nested evaluation takes its result off the stack again and hands it over in Result, so
      // the common push at the end puts it there once.
      Status = EvaluateRuleRef(Control, Op[2], &Result);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      break;
    case EFI_IFR_QUESTION_REF1_OP:
      if (Length < 4) {
        return EFI_INVALID_PARAMETER;
      }
      Status = ReadQuestionRef(Control, IfrRead16(Op, 2), Control->PageIndex, &Result);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      break;
    case EFI_IFR_QUESTION_REF2_OP:
    case EFI_IFR_QUESTION_REF3_OP: {
      Status = PopValue(&A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // Tested before the value is narrowed to 16 bits; 0x10005 would otherwise be read as
      // question 5.
      if (!IsInteger(&A) || IfrValueU64(&A) > 0xFFFF) {
        return EFI_NOT_FOUND;
      }
      UINT16 QuestionId = static_cast<UINT16>(IfrValueU64(&A));
      // The control's own page is used unless the opcode names another formset below.
      UINT16 PageIndex = Control->PageIndex;
      if (IfrOpcode(Op) == EFI_IFR_QUESTION_REF3_OP) {
        EFI_GUID FormsetGuid;
        // A formset GUID takes precedence, and the device path string is looked at only when the
        // GUID is absent or zero. An unknown GUID fails the reference.
        if (Length > 4 && IfrReadGuid(Op, 4, &FormsetGuid) && !IsZeroGuid(&FormsetGuid)) {
          Status = FindFirstPageOfFormset(&FormsetGuid, &PageIndex);
          if (EFI_ERROR(Status)) {
            return Status;
          }
        } else if (Length > 2 && IfrRead16(Op, 2) != 0) {
          CHAR16 *Wanted = GetHiiString(HandleOf(Control->HiiHandle), IfrRead16(Op, 2), nullptr);
          UINTN Matches = 0;
          UINT16 MatchPage = PageIndex;
          UINT32 Count = SessionPageCount();
          for (UINT32 Index = 0; Wanted != nullptr && Index < Count; Index++) {
            const PAGE_INFO *Page = SessionPage(Index);
            // Pages whose parent is not page 0 are passed over, so deeper pages of a formset do
            // not add matches of their own.
            if (Page == nullptr || Page->HiiHandle == 0 || Page->ParentPageIndex != 0) {
              continue;
            }
            EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
            if (EFI_ERROR(GetHiiHandleDevicePath(HandleOf(Page->HiiHandle), &Path))) {
              continue;
            }
            CHAR16 *Text = GetDevicePathText(Path);
            // Device paths are compared by their text, because the opcode names the path by a
            // string id.
            if (Text != nullptr && StrCmp(Text, Wanted) == 0) {
              Matches++;
              MatchPage = Page->PageIndex;
            }
            if (Text != nullptr) {
              FreePool(Text);
            }
          }
          if (Wanted != nullptr) {
            FreePool(Wanted);
          }
          // Two or more formsets with this path make the reference ambiguous, so it fails. With no
          // match at all the control's own page stays in use.
          if (Matches > 1) {
            return EFI_NOT_FOUND;
          }
          if (Matches == 1) {
            PageIndex = MatchPage;
          }
        }
      }
      Status = ReadQuestionRef(Control, QuestionId, PageIndex, &Result);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      break;
    }
    case EFI_IFR_UINT8_OP:
      if (Length < 3) {
        return EFI_INVALID_PARAMETER;
      }
      SetIfrValue(&Result, EFI_IFR_TYPE_NUM_SIZE_8, Op[2]);
      break;
    case EFI_IFR_UINT16_OP:
      if (Length < 4) {
        return EFI_INVALID_PARAMETER;
      }
      SetIfrValue(&Result, EFI_IFR_TYPE_NUM_SIZE_16, IfrRead16(Op, 2));
      break;
    case EFI_IFR_UINT32_OP:
      if (Length < 6) {
        return EFI_INVALID_PARAMETER;
      }
      SetIfrValue(&Result, EFI_IFR_TYPE_NUM_SIZE_32, IfrRead32(Op, 2));
      break;
    case EFI_IFR_UINT64_OP:
      if (Length < 10) {
        return EFI_INVALID_PARAMETER;
      }
      SetIfrValue(&Result, EFI_IFR_TYPE_NUM_SIZE_64, IfrRead64(Op, 2));
      break;
    case EFI_IFR_TRUE_OP:
      SetBoolean(&Result, TRUE);
      break;
    case EFI_IFR_FALSE_OP:
      SetBoolean(&Result, FALSE);
      break;
    case EFI_IFR_STRING_REF1_OP:
      if (Length < 4) {
        return EFI_INVALID_PARAMETER;
      }
      SetIfrStringValue(&Result, IfrRead16(Op, 2));
      break;
    case EFI_IFR_STRING_REF2_OP: {
      Status = PopValue(&A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      // Checked before narrowing, as for the question references above.
      if (!IsInteger(&A) || IfrValueU64(&A) > 0xFFFF) {
        return EFI_NOT_FOUND;
      }
      EFI_STRING_ID Id = static_cast<EFI_STRING_ID>(IfrValueU64(&A));
      // Fetches the text just to learn whether the id exists. An unknown id or 0 gives an empty
      // string instead of an error.
      CHAR16 *Text = Id == 0 ? nullptr : GetHiiString(HandleOf(Control->HiiHandle), Id, nullptr);
      if (Text != nullptr) {
        FreePool(Text);
        SetIfrStringValue(&Result, Id);
      } else {
        Status = MakeScratchString(AllocateCopyString(u""), &Result);
        if (EFI_ERROR(Status)) {
          return Status;
        }
      }
      break;
    }
    case EFI_IFR_CONDITIONAL_OP:
      Status = PopValue(&A);
      if (!EFI_ERROR(Status)) {
        Status = PopValue(&B);
      }
      if (!EFI_ERROR(Status)) {
        Status = PopValue(&C);
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (!IsBoolean(&C)) {
        return EFI_INVALID_PARAMETER;
      }
      // The top value is the one for true, the next the one for false, and the condition lies
      // deepest. Pushing FALSE, 10, 20 leaves 10.
      Result = IsTrue(&C) ? A : B;
      break;
    case EFI_IFR_ZERO_OP:
      SetIfrValue(&Result, EFI_IFR_TYPE_NUM_SIZE_8, 0);
      break;
    case EFI_IFR_ONE_OP:
      SetIfrValue(&Result, EFI_IFR_TYPE_NUM_SIZE_8, 1);
      break;
    case EFI_IFR_ONES_OP:
      SetIfrValue(&Result, EFI_IFR_TYPE_NUM_SIZE_64, ~0ULL);
      break;
    case EFI_IFR_UNDEFINED_OP:
      // The value gets the type OTHER, which comparisons, arithmetic and the boolean operators
      // refuse. EvaluateMapExpression handles this opcode itself and does not come here for it.
      SetIfrValue(&Result, EFI_IFR_TYPE_OTHER, 0);
      break;
    case EFI_IFR_DUP_OP:
      Status = PopValue(&A);
      if (!EFI_ERROR(Status)) {
        // Puts the popped value back; the common push at the end adds the second copy.
        Status = PushValue(&A);
      }
      if (EFI_ERROR(Status)) {
        return Status;
      }
      Result = A;
      break;
    case EFI_IFR_THIS_OP:
      // In an ordinary condition this finds the question by its id. In a check it finds the
      // check's own record first, and GetQuestionValue goes from there to the question in front of
      // it.
      Status = ReadQuestionRef(Control, Control->QuestionId, Control->PageIndex, &Result);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      break;
    default:
      *Handled = FALSE;
      // An opcode that is no operator is not an error. It is the END of the expression or the
      // first statement behind it, and nothing is pushed for it.
      return EFI_SUCCESS;
  }
  return PushValue(&Result);
}

BOOLEAN IsConditionHead(UINT8 Op) {
  return Op == EFI_IFR_SUPPRESS_IF_OP || Op == EFI_IFR_NO_SUBMIT_IF_OP || Op == EFI_IFR_INCONSISTENT_IF_OP ||
         Op == EFI_IFR_GRAY_OUT_IF_OP || Op == EFI_IFR_DISABLE_IF_OP;
}

// The evaluation behind EvaluateIfrExpression; WithHead is FALSE for a rule's expression, which
// starts at its first expression opcode. A nested evaluation (a RULE_REF) works above the values
// of the evaluation that called it.
EFI_STATUS EvaluateExpressionAt(const CONTROL_INFO *Control, const UINT8 *Start, BOOLEAN WithHead,
                                IFR_VALUE *Result, UINTN *Consumed, BOOLEAN *EndedAtEnd) {
  // The outputs are set before the first return. Callers can thus tell from success with Consumed
  // 0 that nothing was evaluated.
  SetIfrValue(Result, EFI_IFR_TYPE_OTHER, 0);
  *Consumed = 0;
  *EndedAtEnd = FALSE;
  if (Start == nullptr || IfrLength(Start) == 0) {
    return EFI_SUCCESS;
  }
  UINT8 Head = IfrOpcode(Start);
  // With a head expected, other opcodes are not evaluated. VALUE is let in for default
  // expressions.
  if (WithHead && !IsConditionHead(Head) && Head != EFI_IFR_VALUE_OP) {
    return EFI_SUCCESS;
  }
  // Values below this mark belong to the evaluation that made a RULE_REF. The checks at the end
  // count from here, so the caller's waiting operands are not mistaken for results.
  UINTN Base = mValueStack.Count;
  const UINT8 *SavedCheck = mConditionUnderCheck;
  // Set for checks alone. A condition of another kind nested in a check keeps the pointer it
  // inherits.
  if (WithHead && (Head == EFI_IFR_INCONSISTENT_IF_OP || Head == EFI_IFR_NO_SUBMIT_IF_OP)) {
    mConditionUnderCheck = Start;
  }
  mEvaluationDepth++;
  const UINT8 *Position = WithHead ? IfrNext(Start) : Start;
  EFI_STATUS Status = EFI_SUCCESS;
  // A length of 0 cannot be stepped over, so it ends the walk; the test behind the loop turns it
  // into an error.
  while (Position != nullptr && IfrLength(Position) != 0) {
    BOOLEAN Handled = FALSE;
    Status = EvaluateOpcode(Control, Position, &Handled);
    if (EFI_ERROR(Status) || !Handled) {
      break;
    }
    Position = IfrNext(Position);
  }
  if (!EFI_ERROR(Status) && (Position == nullptr || IfrLength(Position) == 0)) {
    Status = EFI_INVALID_PARAMETER;  // The expression ran into the zero-filled tail of a copy.
  }
  if (!EFI_ERROR(Status)) {
    // An END right behind the expression is counted into Consumed and reported. Any other opcode
    // is left for the caller, because it is a statement inside the head's scope.
    if (IfrOpcode(Position) == EFI_IFR_END_OP) {
      Position = IfrNext(Position);
      *EndedAtEnd = TRUE;
    }
    // A sound expression leaves exactly one value. None at all and more than one are told apart by
    // the status.
    if (mValueStack.Count <= Base) {
      Status = EFI_ACCESS_DENIED;
    } else if (mValueStack.Count > Base + 1) {
      Status = EFI_INVALID_PARAMETER;
    } else {
      Status = PopValue(Result);
    }
    *Consumed = static_cast<UINTN>(Position - Start);
  }
  // Done on success and on failure, so operands left by a broken expression do not reach the
  // caller's part of the stack.
  mValueStack.Count = Base;
  mEvaluationDepth--;
  mConditionUnderCheck = SavedCheck;
  if (EFI_ERROR(Status)) {
    SetIfrValue(Result, EFI_IFR_TYPE_OTHER, 0);
    *EndedAtEnd = FALSE;
  }
  return Status;
}

// An evaluation that may be the outermost one: the outermost empties the value stack first, and
// at its end adds a STRING result to the control's formset and drops the scratch strings.
EFI_STATUS EvaluateOutermost(const CONTROL_INFO *Control, const UINT8 *Start, IFR_VALUE *Result, UINTN *Consumed,
                             BOOLEAN *EndedAtEnd) {
  // Must be read before the evaluation starts, since EvaluateExpressionAt changes the depth while
  // it runs.
  BOOLEAN Outermost = mEvaluationDepth == 0;
  if (Outermost) {
    mValueStack.Count = 0;
  }
  EFI_STATUS Status = EvaluateExpressionAt(Control, Start, TRUE, Result, Consumed, EndedAtEnd);
  if (Outermost) {
    if (!EFI_ERROR(Status)) {
      // Has to come before the scratch strings are freed, because a scratch result is just an
      // index into them.
      Status = MaterializeString(Result, Control->HiiHandle);
    }
    FreeScratchStrings();
  }
  return Status;
}

// One evaluation from a control's Condition for the fold: TRUE when it gave BOOLEAN true; the
// position after it; whether it consumed the closing END of its head's scope.
BOOLEAN EvaluateForFold(CONTROL_INFO *Copy, const UINT8 **Next, BOOLEAN *ScopeClosed) {
  IFR_VALUE Result;
  UINTN Consumed = 0;
  BOOLEAN EndedAtEnd = FALSE;
  EFI_STATUS Status = EvaluateOutermost(Copy, Copy->Condition, &Result, &Consumed, &EndedAtEnd);
  // A condition that cannot be evaluated counts as false, so the control stays active. The walk
  // still needs a place to continue, so the expression's length is estimated from the opcodes, or
  // one opcode is skipped when even that gives 0.
  if (EFI_ERROR(Status) || Consumed == 0) {
    UINTN Skip = GetConditionLength(Copy->Condition);
    *Next = Skip == 0 ? IfrNext(Copy->Condition) : Copy->Condition + Skip;
    *ScopeClosed = FALSE;
    return FALSE;
  }
  *Next = Copy->Condition + Consumed;
  *ScopeClosed = EndedAtEnd;
  return IsTrue(&Result);
}

// SUPPRESS_IF and DISABLE_IF end in the same state. Heads without a state of their own, such as
// VALUE, give ConditionActive.
CONDITION_STATE ConditionStateOf(UINT8 Op) {
  switch (Op) {
    case EFI_IFR_SUPPRESS_IF_OP:
    case EFI_IFR_DISABLE_IF_OP:
      return ConditionSuppressed;
    case EFI_IFR_GRAY_OUT_IF_OP:
      return ConditionGrayedOut;
    case EFI_IFR_INCONSISTENT_IF_OP:
      return ConditionInconsistent;
    case EFI_IFR_NO_SUBMIT_IF_OP:
      return ConditionNoSubmit;
    default:
      return ConditionActive;
  }
}

// Runs the expressions in the scope of a FORM_MAP question. The result of a READ is stored as the
// question's value, while a WRITE takes effect through the SET opcodes inside it. A READ that
// yields UNDEFINED leaves the question's value alone.
VOID RunMapExpressions(const CONTROL_INFO *Control) {
  const UINT8 *Opcode = Control->Opcode;
  if (Opcode == nullptr || !IfrHasScope(Opcode)) {
    return;
  }
  const UINT8 *End = IfrScopeEnd(Opcode);
  for (const UINT8 *Cursor = IfrNext(Opcode); Cursor != nullptr && End != nullptr && Cursor < End;) {
    UINT8 Op = IfrOpcode(Cursor);
    // Moves past the whole scope, so opcodes inside a READ or WRITE are not taken for expressions
    // of the question itself.
    const UINT8 *Next = IfrSkipScope(Cursor);
    if (Op == EFI_IFR_READ_OP || Op == EFI_IFR_WRITE_OP ||
        (Op == EFI_IFR_DEFAULT_OP && IfrHasScope(Cursor) && IfrOpcode(IfrNext(Cursor)) == EFI_IFR_VALUE_OP)) {
      // The walk of a map expression ends where the scope it starts with closes.
      const UINT8 *Expression = Op == EFI_IFR_DEFAULT_OP ? IfrNext(Cursor) : Cursor;
      IFR_VALUE Result;
      if (Expression != nullptr && !EFI_ERROR(EvaluateMapExpression(Expression, Control, &Result)) &&
          Op == EFI_IFR_READ_OP && Result.Type != EFI_IFR_TYPE_UNDEFINED) {
        (VOID)SetQuestionValue(Control->QuestionId, Control->PageIndex, &Result);
      }
    }
    if (Next == nullptr) {
      break;
    }
    Cursor = Next;
  }
}

}  // namespace

// Makes a larger array and moves the used entries over. The stack is changed after the allocation
// has succeeded, so running out of memory leaves the old entries in place. This also makes the
// first array, when Entries is still null.
EFI_STATUS GrowValueStack(IFR_VALUE_STACK *Stack) {
  UINTN NewCapacity = Stack->Capacity + IFR_STACK_GROWTH;
  auto *Entries = static_cast<IFR_VALUE *>(AllocateZeroPool(NewCapacity * sizeof(IFR_VALUE)));
  if (Entries == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Stack->Entries != nullptr) {
    CopyMem(Entries, Stack->Entries, Stack->Count * sizeof(IFR_VALUE));
    FreePool(Stack->Entries);
  }
  Stack->Entries = Entries;
  Stack->Capacity = NewCapacity;
  return EFI_SUCCESS;
}

EFI_STATUS PushStackValue(IFR_VALUE_STACK *Stack, const IFR_VALUE *Value) {
  // Growing may move the entries, so pointers into the stack must not be held across a push.
  if (Stack->Count == Stack->Capacity) {
    EFI_STATUS Status = GrowValueStack(Stack);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  Stack->Entries[Stack->Count++] = *Value;
  return EFI_SUCCESS;
}

EFI_STATUS PopStackValue(IFR_VALUE_STACK *Stack, IFR_VALUE *Value) {
  if (Stack->Count == 0) {
    // An empty stack gives a zeroed value as well as the error, so the output is defined even if
    // it is used. This is how an operator with too few operands fails.
    ZeroMem(Value, sizeof(*Value));
    return EFI_ACCESS_DENIED;
  }
  *Value = Stack->Entries[--Stack->Count];
  return EFI_SUCCESS;
}

VOID FreeValueStack(IFR_VALUE_STACK *Stack) {
  FreePoolAndClear(&Stack->Entries);
  Stack->Count = 0;
  Stack->Capacity = 0;
}

// The evaluator's own stack; the Stack versions above work on whichever stack they are given.
EFI_STATUS PushValue(const IFR_VALUE *Value) { return PushStackValue(&mValueStack, Value); }
EFI_STATUS PopValue(IFR_VALUE *Value) { return PopStackValue(&mValueStack, Value); }

EFI_STATUS CompareIfrValues(const IFR_VALUE *Left, const IFR_VALUE *Right, EFI_HII_HANDLE HiiHandle, INTN *Order) {
  // OTHER, UNDEFINED and the types behind them have no order and are refused, whichever side they
  // are on.
  if (Left == nullptr || Right == nullptr || Order == nullptr || Left->Type >= EFI_IFR_TYPE_OTHER ||
      Right->Type >= EFI_IFR_TYPE_OTHER) {
    return EFI_INVALID_PARAMETER;
  }
  *Order = 0;
  // Values that are not strings are compared as unsigned 64-bit numbers, so an 8-bit 5 equals a
  // 64-bit 5. The order is chosen and not computed as a difference, which might not fit into INTN.
  if (Left->Type != EFI_IFR_TYPE_STRING && Right->Type != EFI_IFR_TYPE_STRING) {
    UINT64 L = IfrValueU64(Left);
    UINT64 R = IfrValueU64(Right);
    *Order = L < R ? -1 : (L > R ? 1 : 0);
    return EFI_SUCCESS;
  }
  if (Left->Type != EFI_IFR_TYPE_STRING || Right->Type != EFI_IFR_TYPE_STRING) {
    return EFI_INVALID_PARAMETER;
  }
  // The shortcut by id is valid between two formset strings. A scratch value holds a table index
  // instead, where 0 is a proper index and equal numbers would prove nothing.
  if (!IsScratch(Left) && !IsScratch(Right)) {
    if (IfrValueU16(Left) == 0 || IfrValueU16(Right) == 0) {
      return EFI_INVALID_PARAMETER;
    }
    // The same id is the same text, so nothing has to be fetched and Order keeps the 0 set above.
    if (IfrValueU16(Left) == IfrValueU16(Right)) {
      return EFI_SUCCESS;
    }
  }
  UINT64 Handle = static_cast<UINT64>(reinterpret_cast<UINTN>(HiiHandle));
  CHAR16 *L = ValueText(Left, Handle);
  CHAR16 *R = ValueText(Right, Handle);
  EFI_STATUS Status = EFI_SUCCESS;
  if (L == nullptr || R == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else {
    UINTN Index = 0;
    // Stops at the first difference or at the common end. For "AB" and "ABC" it stops at 2, where
    // the terminator minus 'C' gives -67, so the shorter text sorts first. Upper and lower case
    // differ.
    while (L[Index] != 0 && L[Index] == R[Index]) {
      Index++;
    }
    *Order = static_cast<INTN>(L[Index]) - static_cast<INTN>(R[Index]);
  }
  // One text may exist although the other is missing, so the two are freed separately.
  if (L != nullptr) {
    FreePool(L);
  }
  if (R != nullptr) {
    FreePool(R);
  }
  return Status;
}

EFI_STATUS EvaluateIfrExpression(const CONTROL_INFO *Control, IFR_VALUE *Result, UINTN *Consumed) {
  if (Control == nullptr || Result == nullptr || Consumed == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN EndedAtEnd = FALSE;
  // Consumed counts from the Condition bytes, head included, and includes an END that closes the
  // expression.
  return EvaluateOutermost(Control, Control->Condition, Result, Consumed, &EndedAtEnd);
}

// Finds the length of a condition without evaluating it: the head plus the first expression opcode
// with its whole scope. EvaluateForFold needs this when an evaluation fails. Returns 0 for null, a
// zero length or an opcode that is no condition head.
UINTN GetConditionLength(const UINT8 *Condition) {
  if (Condition == nullptr || IfrLength(Condition) == 0 || !IsConditionHead(IfrOpcode(Condition))) {
    return 0;
  }
  const UINT8 *Next = IfrNext(Condition);
  if (Next == nullptr || IfrLength(Next) == 0) {
    return IfrLength(Condition);
  }
  const UINT8 *After = IfrSkipScope(Next);
  // The scope has no end that can be found, so just the two opcodes are counted.
  if (After == nullptr) {
    return IfrLength(Condition) + IfrLength(Next);
  }
  return static_cast<UINTN>(After - Condition);
}

// Finds the state of a control in three steps: run its map expressions, walk the opcodes from its
// Condition to its own opcode while keeping the open condition scopes, then let the access bits in
// its flags override the result. A check record goes through its own condition alone.
CONDITION_STATE EvaluateControlCondition(const CONTROL_INFO *Control) {
  if (Control == nullptr) {
    return ConditionActive;
  }
  UINT32 Access = (Control->ControlFlags & CONTROL_FLAG_ACCESS_MASK) >> CONTROL_FLAG_ACCESS_SHIFT;
  // Comes first, so that a condition on this question sees the value its READ expression has just
  // stored.
  if ((Control->ControlFlags & CONTROL_FLAG_MAP_EXPRESSION) != 0) {
    RunMapExpressions(Control);
  }
  UINT8 State = ConditionActive;
  // Access bits decide the state alone, so the conditions of such a control are not evaluated.
  if (Control->Condition != nullptr && Access == 0) {
    constexpr UINTN kMaxRecords = 64;
    // A condition scope that is open at the walk's current place. Heads that were false are
    // recorded too, as ConditionActive, because each END has to remove the right entry.
    struct SCOPE_RECORD {
      UINT8 State;
      const UINT8 *Opcode;
    } Records[kMaxRecords];
    UINTN RecordCount = 0;
    UINTN Overflow = 0;  // Scopes opened beyond kMaxRecords, counted only.
    BOOLEAN Final = FALSE;
    // Evaluation starts at a record's Condition, and the walk points that at one head after
    // another. The copy keeps the caller's control unchanged.
    CONTROL_INFO Copy = *Control;
    CONTROL_INFO *Working = &Copy;  // A record with a flexible array is reached by pointer.
    const UINT8 *Cursor = nullptr;
    auto Evaluate = [&](const UINT8 *Head) {
      Working->Condition = Head;
      BOOLEAN Closed = FALSE;
      BOOLEAN True = EvaluateForFold(Working, &Cursor, &Closed);
      CONDITION_STATE Candidate = ConditionStateOf(IfrOpcode(Head));
      // A true condition that is not GRAY_OUT_IF settles the state at once. GRAY_OUT_IF does not,
      // because a condition further in may still hide the control.
      if (True && Candidate != ConditionGrayedOut) {
        State = Candidate;
        Final = TRUE;
        return;
      }
      // A head without a scope, or one whose END the evaluation has already consumed, encloses
      // nothing that follows and gets no record.
      if (IfrHasScope(Head) && !Closed) {
        if (RecordCount < kMaxRecords) {
          Records[RecordCount++] = {static_cast<UINT8>(True ? Candidate : ConditionActive), Head};
        } else {
          Overflow++;
        }
      }
    };
    Evaluate(Control->Condition);
    // The scope of a check holds its expression, not controls, so there is nothing to walk after
    // it.
    BOOLEAN Stop = Final || IfrOpcode(Control->Condition) == EFI_IFR_INCONSISTENT_IF_OP ||
                   IfrOpcode(Control->Condition) == EFI_IFR_NO_SUBMIT_IF_OP;
    while (!Stop && Cursor != nullptr && IfrLength(Cursor) != 0) {
      UINT8 Op = IfrOpcode(Cursor);
      // The control is reached: the scopes still recorded are the ones that enclose it.
      if (Cursor == Control->Opcode) {
        break;
      }
      // Forms are entered, not skipped, because the control lies inside one of them.
      if (Op == EFI_IFR_FORM_OP || Op == EFI_IFR_FORM_MAP_OP) {
        Cursor = IfrNext(Cursor);
      } else if (IsConditionHead(Op)) {
        Evaluate(Cursor);
        Stop = Final || Op == EFI_IFR_INCONSISTENT_IF_OP || Op == EFI_IFR_NO_SUBMIT_IF_OP;
      } else if (Op == EFI_IFR_END_OP) {
        // Scopes beyond the table were opened last, so they close first. A grey-out among them is
        // counted but has no effect on the state.
        if (Overflow > 0) {
          Overflow--;
        } else if (RecordCount > 0) {
          RecordCount--;
        } else {
          break;  // The control does not lie inside this condition.
        }
        Cursor = IfrNext(Cursor);
      } else {
        // Jumps over the whole statement. Its END then does not come up here, where it would
        // remove a condition's record.
        Cursor = IfrSkipScope(Cursor);
      }
    }
    if (!Final) {
      State = ConditionActive;
      // Goes from the innermost scope outwards. The records hold either Active or GrayedOut, as
      // other true conditions have ended the walk, so one true GRAY_OUT_IF around the control is
      // enough: with Active inside and GrayedOut outside the result is GrayedOut.
      for (UINTN Index = RecordCount; Index > 0; Index--) {
        UINT8 RecordState = Records[Index - 1].State;
        if (State == ConditionActive) {
          State = RecordState;
        } else if (State == ConditionGrayedOut) {
          if (RecordState != ConditionActive) {
            State = RecordState;
          }
        } else if (State == ConditionInconsistent || State == ConditionNoSubmit) {
          State = RecordState;
        }
      }
    }
  }
  // Replaces what was found above. The restriction applies at access level 1; at other levels a
  // control with access bits is active.
  if (Access != 0) {
    State = ConditionActive;
    if (gSystemAccessLevel == 1) {
      if (Access == CONTROL_ACCESS_GRAYED) {
        State = ConditionGrayedOut;
      } else if (Access == CONTROL_ACCESS_HIDDEN) {
        State = ConditionSuppressed;
      }
    }
  }
  return static_cast<CONDITION_STATE>(State);
}

// Runs the control walk for an option by posing it as a control that starts at the SUPPRESS_IF and
// ends at the option. An option behind the closing END is therefore not affected, and nested
// conditions count.
CONDITION_STATE EvaluateOptionCondition(const CONTROL_INFO *Control, const UINT8 *SuppressIf, const UINT8 *Option) {
  if (Control == nullptr || SuppressIf == nullptr) {
    return ConditionActive;
  }
  CONTROL_INFO Temporary;
  // Leaves ControlFlags at 0, so neither access bits nor map expressions come into play for an
  // option.
  ZeroMem(&Temporary, sizeof(Temporary));
  Temporary.HiiHandle = Control->HiiHandle;
  Temporary.PageIndex = Control->PageIndex;
  Temporary.QuestionId = Control->QuestionId;
  Temporary.ControlType = Control->ControlType;
  Temporary.Condition = SuppressIf;
  Temporary.Opcode = Option;
  return EvaluateControlCondition(&Temporary);
}

// Writes the value of a question's default expression to Out and returns its width. It returns 0
// when there is no such expression, it fails, or it does not fit, and Out is untouched then.
UINT16 EvaluateDefaultExpression(const CONTROL_INFO *Control, UINT8 *Out, UINTN OutSize) {
  if (Control == nullptr || Control->Opcode == nullptr || Out == nullptr || !IfrHasScope(Control->Opcode)) {
    return 0;
  }
  const UINT8 *End = IfrScopeEnd(Control->Opcode);
  const UINT8 *Default = nullptr;
  // Takes the first DEFAULT found in the question's scope; later ones are not tried.
  for (const UINT8 *Cursor = IfrNext(Control->Opcode); Cursor != nullptr && End != nullptr && Cursor < End;
       Cursor = IfrNext(Cursor)) {
    if (IfrOpcode(Cursor) == EFI_IFR_DEFAULT_OP) {
      Default = Cursor;
      break;
    }
  }
  // A DEFAULT without a scope carries its value in the opcode and has no expression to evaluate.
  if (Default == nullptr || !IfrHasScope(Default)) {
    return 0;
  }
  CONTROL_INFO Copy = *Control;
  // The opcode behind DEFAULT should be VALUE, which the evaluator accepts as a head. With another
  // one that is no condition the result stays OTHER, and the function returns 0.
  Copy.Condition = IfrNext(Default);
  IFR_VALUE Result;
  UINTN Consumed = 0;
  if (EFI_ERROR(EvaluateIfrExpression(&Copy, &Result, &Consumed)) || Result.Type >= EFI_IFR_TYPE_OTHER) {
    return 0;
  }
  UINT16 Width = GetControlValueWidth(Control);
  if (Width == 0 || Width > OutSize) {
    return 0;
  }
  // The question may be wider than the value, so the bytes that are not copied must be zero: a
  // 1-byte value for a 4-byte question fills one byte and leaves three at 0.
  ZeroMem(Out, Width);
  UINT16 ValueWidth = 0;
  UINT8 Value[sizeof(Result.Value)];
  ConvertDefaultValue(Result.Type, Result.Value, sizeof(Result.Value), &ValueWidth, Value, nullptr);
  // Copies the smaller of the two widths, which cuts a value that is too wide for the question.
  CopyMem(Out, Value, Width < ValueWidth ? Width : ValueWidth);
  return Width;
}

namespace {

// Looks for the first check of this type on the page that is in the wanted state and shows its
// message. TRUE means that a message was shown, so one call shows at most one box. Later checks
// are not evaluated once one has triggered.
BOOLEAN CheckConditionRecords(const PAGE_INFO *Page, UINT16 Type, CONDITION_STATE Wanted, EFI_STRING_ID Title) {
  for (UINT32 Index = 0; Index < Page->ControlCount; Index++) {
    const CONTROL_INFO *Control = SessionPageControl(Page, Index);
    if (Control == nullptr || (Control->ControlType & CONTROL_TYPE_MASK) != Type) {
      continue;
    }
    if (EvaluateControlCondition(Control) != Wanted) {
      continue;
    }
    // Without a handler nobody can be told, and the check does not hold the caller up.
    if (gIfrMessageBoxHandler == nullptr) {
      return FALSE;
    }
    const UINT8 *Check = Control->Condition;
    // In both check opcodes the error string id follows the two header bytes. Id 0 means no text,
    // and the box is then shown with an empty message.
    EFI_STRING_ID ErrorId = (Check != nullptr && (IfrOpcode(Check) == EFI_IFR_INCONSISTENT_IF_OP ||
                                                  IfrOpcode(Check) == EFI_IFR_NO_SUBMIT_IF_OP))
                                ? IfrRead16(Check, 2)
                                : 0;
    // The title is a string of the engine's own, while the message comes from the formset of the
    // control, so the two lookups use different handles.
    CHAR16 *TitleText = GetHiiString(ENGINE_HII_HANDLE, Title, nullptr);
    CHAR16 *ErrorText = ErrorId == 0 ? nullptr : GetHiiString(HandleOf(Control->HiiHandle), ErrorId, nullptr);
    EFI_STATUS Shown =
        gIfrMessageBoxHandler(TitleText != nullptr ? TitleText : u"", ErrorText != nullptr ? ErrorText : u"");
    if (TitleText != nullptr) {
      FreePool(TitleText);
    }
    if (ErrorText != nullptr) {
      FreePool(ErrorText);
    }
    // No post manager installed: the box counts as missing, as a null handler does.
    return Shown != EFI_NOT_FOUND;
  }
  return FALSE;
}

}  // namespace

BOOLEAN CheckInconsistentIf(const PAGE_INFO *Page) {
  if (Page == nullptr) {
    return FALSE;
  }
  return CheckConditionRecords(Page, CONTROL_TYPE_INCONSISTENT_IF, ConditionInconsistent,
                               INCONSISTENCY_ERROR_STRING_ID);
}

// Goes through the pages of the whole session, not just the current one, and stops at the first
// page that shows a message. Page slots without a live formset are skipped because their controls
// cannot be evaluated.
BOOLEAN CheckNoSubmitIf(VOID) {
  UINT32 Count = SessionPageCount();
  for (UINT32 Index = 0; Index < Count; Index++) {
    const PAGE_INFO *Page = SessionPage(Index);
    if (Page != nullptr && Page->HiiHandle != 0 && Page->HiiHandle != PAGE_HII_HANDLE_FREED &&
        CheckConditionRecords(Page, CONTROL_TYPE_NO_SUBMIT_IF, ConditionNoSubmit, SUBMIT_ERROR_STRING_ID)) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS GetQuestionValue(UINT16 QuestionId, UINT16 PageIndex, IFR_VALUE *Value) {
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const PAGE_INFO *Page = nullptr;
  UINT32 Position = 0;
  const CONTROL_INFO *Control = FindQuestion(QuestionId, PageIndex, &Page, &Position);
  if (Control == nullptr) {
    return EFI_NOT_FOUND;
  }
  // An ordinary question: its bytes come from the variable cache. Value->Type is left as the
  // caller set it.
  if (Control->Opcode != nullptr) {
    UINT32 Offset = 0;
    UINT32 Width = 0;
    QuestionStorage(Control, &Offset, &Width);
    UINT64 Number = 0;
    // A question without storage reads as 0.
    if (Width != 0) {
      EFI_STATUS Status = GetValueFromVariableCache(Control->VariableIndex, Offset, Width, &Number, 0);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    // Copies all 8 bytes, so a narrow question clears the upper ones too.
    CopyMem(Value->Value, &Number, 8);
    return EFI_SUCCESS;
  }
  // What remains is a record without an opcode. It has a value only if it is a check that uses
  // THIS.
  if (!IsConditionRecord(Control) || Control->Condition == nullptr || FindThis(Control->Condition) == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // THIS in a check names the question the check belongs to: the nearest control before it.
  const CONTROL_INFO *Question = nullptr;
  // Goes backwards over other checks, since several of them may follow the same question.
  for (UINT32 Index = Position; Index > 0; Index--) {
    const CONTROL_INFO *Candidate = SessionPageControl(Page, Index - 1);
    if (Candidate != nullptr && !IsConditionRecord(Candidate)) {
      Question = Candidate;
      break;
    }
  }
  if (Question == nullptr || Question->Opcode == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Cleared so that the lookup below finds the question instead of this check's record again. It
  // is restored on the way out, since the evaluation of the check goes on.
  const UINT8 *Saved = mConditionUnderCheck;
  mConditionUnderCheck = nullptr;
  EFI_STATUS Status;
  if (IfrOpcode(Question->Opcode) != EFI_IFR_STRING_OP) {
    Status = GetQuestionValue(Question->QuestionId, Page->PageIndex, Value);
  } else {
    UINT32 Width = GetQuestionStorageWidth(Question->Opcode);
    // A string question may be wider than the 8 bytes of a value, so it is read into a buffer of
    // its own. The two extra zero bytes end the text even if the storage is full.
    auto *Text = static_cast<CHAR16 *>(AllocateZeroPool(Width + 2));
    UINT32 Offset = 0;
    UINT32 Ignored = 0;
    // Only the offset is wanted here, as the width it reports is cut to 8.
    QuestionStorage(Question, &Offset, &Ignored);
    Status = Text == nullptr ? EFI_OUT_OF_RESOURCES
                             : GetValueFromVariableCache(Question->VariableIndex, Offset, Width, Text, 0);
    // An empty text fails the evaluation, and a failed check counts as false. A check on an empty
    // string question thus does not trigger.
    if (!EFI_ERROR(Status) && Text[0] == 0) {
      Status = EFI_NOT_STARTED;
    }
    if (EFI_ERROR(Status)) {
      if (Text != nullptr) {
        FreePool(Text);
      }
    } else {
      // The buffer moves into the scratch table and lives until the outermost evaluation ends.
      Status = MakeScratchString(Text, Value);
    }
  }
  mConditionUnderCheck = Saved;
  return Status;
}

EFI_STATUS SetQuestionValue(UINT16 QuestionId, UINT16 PageIndex, const IFR_VALUE *Value) {
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const PAGE_INFO *Page = nullptr;
  UINT32 Position = 0;
  const CONTROL_INFO *Control = FindQuestion(QuestionId, PageIndex, &Page, &Position);
  if (Control == nullptr || Control->Opcode == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT32 Offset = 0;
  UINT32 Width = 0;
  QuestionStorage(Control, &Offset, &Width);
  // There is nowhere to store the value, so this is refused, while reading such a question gives
  // 0.
  if (Width == 0) {
    return EFI_UNSUPPORTED;
  }
  // Stores the first Width bytes of the value, so a number too large for the question loses its
  // upper bytes. The write goes to the cache.
  return SetValueInVariableCache(Control->VariableIndex, Offset, Width, Value->Value);
}

EFI_STATUS FindVariableIndexByVarStoreId(UINT16 VarStoreId, const CONTROL_INFO *Control, UINT32 *Index) {
  if (Control == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Count = SessionVariableCount();
  for (UINT32 Candidate = 0; Candidate < Count; Candidate++) {
    const VARIABLE_INFO *Variable = SessionVariable(Candidate);
    // Formsets number their variable stores independently, so the id has to be matched together
    // with the handle.
    if (Variable != nullptr && Variable->HiiHandle == Control->HiiHandle && Variable->VarStoreId == VarStoreId) {
      *Index = Candidate;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS FindFirstPageOfFormset(const EFI_GUID *FormsetGuid, UINT16 *PageIndex) {
  if (FormsetGuid == nullptr || PageIndex == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Count = SessionPageCount();
  for (UINT32 Index = 0; Index < Count; Index++) {
    const PAGE_INFO *Page = SessionPage(Index);
    // The root page and the slots of absent or removed formsets belong to no formset.
    if (Page == nullptr || Page->HiiHandle == 0 || Page->HiiHandle == PAGE_HII_HANDLE_FREED) {
      continue;
    }
    const PAGE_ID_INFO *PageId = SessionPageId(Page->PageIdIndex);
    // The first page in session order is taken, and PageIndex is left unchanged when no page
    // belongs to the formset.
    if (PageId != nullptr && CompareMem(&PageId->FormSetGuid, FormsetGuid, sizeof(EFI_GUID)) == 0) {
      *PageIndex = Page->PageIndex;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

//
// FORM_MAP expressions.
//

EFI_STATUS EvaluateMapOpcode(const UINT8 *Opcode, IFR_VALUE *Result, INTN CompareResult) {
  if (Opcode == nullptr || Result == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The caller has popped and compared the operands already, so a comparison needs just the sign
  // in CompareResult and does not touch the stack. Other opcodes take their operands from the
  // stack.
  switch (IfrOpcode(Opcode)) {
    case EFI_IFR_EQUAL_OP:
      SetBoolean(Result, CompareResult == 0);
      return EFI_SUCCESS;
    case EFI_IFR_NOT_EQUAL_OP:
      SetBoolean(Result, CompareResult != 0);
      return EFI_SUCCESS;
    case EFI_IFR_GREATER_THAN_OP:
      SetBoolean(Result, CompareResult > 0);
      return EFI_SUCCESS;
    case EFI_IFR_GREATER_EQUAL_OP:
      SetBoolean(Result, CompareResult >= 0);
      return EFI_SUCCESS;
    case EFI_IFR_LESS_THAN_OP:
      SetBoolean(Result, CompareResult < 0);
      return EFI_SUCCESS;
    case EFI_IFR_LESS_EQUAL_OP:
      SetBoolean(Result, CompareResult <= 0);
      return EFI_SUCCESS;
    default:
      break;
  }
  // Integer constants and the arithmetic and bitwise operators: the main evaluator's results,
  // which need no question context.
  CONTROL_INFO NoContext;
  ZeroMem(&NoContext, sizeof(NoContext));
  BOOLEAN Handled = FALSE;
  EFI_STATUS Status = EvaluateOpcode(&NoContext, Opcode, &Handled);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!Handled) {
    return EFI_UNSUPPORTED;
  }
  // EvaluateOpcode leaves its result on the shared stack. It is taken off here, and
  // EvaluateMapExpression pushes it again where it is needed.
  return PopValue(Result);
}

// Evaluates one opcode together with its scope, such as a whole READ or one half of a MAP pair.
// Result is UNDEFINED unless a value comes out. MAP calls this again for its pairs, and these
// inner calls keep the stack and scratch strings of the outer one.
EFI_STATUS EvaluateMapExpression(const UINT8 *Opcode, const CONTROL_INFO *Control, IFR_VALUE *Result) {
  if (Opcode == nullptr || Control == nullptr || Result == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SetIfrValue(Result, EFI_IFR_TYPE_UNDEFINED, 0);
  BOOLEAN Outermost = mEvaluationDepth == 0;
  if (Outermost) {
    mValueStack.Count = 0;
  }
  UINTN Base = mValueStack.Count;
  mEvaluationDepth++;
  EFI_STATUS Status = EFI_SUCCESS;
  BOOLEAN Undefined = FALSE;
  // Open scopes of this expression. The loop ends when it returns to 0: at once for a single
  // opcode without a scope, or at the END that closes the first opcode.
  INTN Depth = 0;
  const UINT8 *Cursor = Opcode;
  while (Cursor != nullptr && IfrLength(Cursor) != 0 && !EFI_ERROR(Status) && !Undefined) {
    UINT8 Op = IfrOpcode(Cursor);
    const UINT8 *Next = IfrNext(Cursor);
    if (Op == EFI_IFR_END_OP) {
      Depth--;
    } else if (IfrHasScope(Cursor) && Op != EFI_IFR_MAP_OP) {
      Depth++;
    }
    IFR_VALUE A;
    IFR_VALUE B;
    switch (Op) {
      case EFI_IFR_END_OP:
        break;
      case EFI_IFR_UNDEFINED_OP:
        // Ends the whole expression with an UNDEFINED result, whatever is on the stack.
        Undefined = TRUE;
        break;
      case EFI_IFR_MAP_OP: {
        // Pop the key, then try the (match, result) pairs of the MAP's scope in order.
        Status = PopValue(&A);
        if (EFI_ERROR(Status)) {
          break;
        }
        const UINT8 *End = IfrScopeEnd(Cursor);
        if (End == nullptr) {
          Status = EFI_INVALID_PARAMETER;
          break;
        }
        BOOLEAN Found = FALSE;
        IFR_VALUE Mapped;
        const UINT8 *Pair = IfrNext(Cursor);
        while (Pair != nullptr && Pair < End && !Found) {
          // Either half of a pair may be an expression with a scope, so the second half starts
          // behind the whole first one.
          const UINT8 *ResultOp = IfrSkipScope(Pair);
          if (ResultOp == nullptr || ResultOp >= End) {
            break;
          }
          IFR_VALUE Match;
          if (EFI_ERROR(EvaluateMapExpression(Pair, Control, &Match))) {
            break;
          }
          // Starts at a value that is not 0, so a comparison that fails is not taken for a match.
          INTN Order = 1;
          if (!EFI_ERROR(CompareIfrValues(&Match, &A, HandleOf(Control->HiiHandle), &Order)) && Order == 0) {
            // The result half is evaluated for the matching pair alone, so a SET in another pair
            // has no effect.
            Found = !EFI_ERROR(EvaluateMapExpression(ResultOp, Control, &Mapped));
          }
          Pair = IfrSkipScope(ResultOp);
        }
        // Without a match nothing is pushed. If the expression ends there, its result is
        // UNDEFINED.
        if (Found) {
          Status = PushValue(&Mapped);
        }
        // Continues behind the END of the MAP, since its contents have been dealt with.
        Next = IfrNext(End);
        break;
      }
      case EFI_IFR_GET_OP:
      case EFI_IFR_SET_OP: {
        // The store id, the offset and the type byte at offset 6 need seven bytes.
        if (IfrLength(Cursor) < 7) {
          Status = EFI_INVALID_PARAMETER;
          break;
        }
        UINT32 Index = 0;
        Status = FindVariableIndexByVarStoreId(IfrRead16(Cursor, 2), Control, &Index);
        if (EFI_ERROR(Status)) {
          break;
        }
        UINT16 Offset = IfrRead16(Cursor, 4);
        UINT8 Type = Cursor[6];
        // The width follows from the type named in the opcode: a DATE takes 4 bytes and a TIME 3.
        // Types not listed are read as 8 bytes.
        UINT32 Width = Type == EFI_IFR_TYPE_NUM_SIZE_8 || Type == EFI_IFR_TYPE_BOOLEAN ? 1
                       : Type == EFI_IFR_TYPE_NUM_SIZE_16 || Type == EFI_IFR_TYPE_STRING ? 2
                       : Type == EFI_IFR_TYPE_NUM_SIZE_32 || Type == EFI_IFR_TYPE_DATE ? 4
                       : Type == EFI_IFR_TYPE_TIME ? 3
                                                   : 8;
        if (Op == EFI_IFR_GET_OP) {
          // Cleared first because a narrow read does not fill all 8 bytes.
          UINT64 Number = 0;
          Status = GetValueFromVariableCache(Index, Offset, Width, &Number, 0);
          if (!EFI_ERROR(Status)) {
            // Types behind STRING could not be compared later, so such a value goes on as a 64-bit
            // number.
            SetIfrValue(&A, Type <= EFI_IFR_TYPE_STRING ? Type : EFI_IFR_TYPE_NUM_SIZE_64, Number);
            Status = PushValue(&A);
          }
        } else {
          Status = PopValue(&A);
          // UNDEFINED is not written, so the stored value stays as it was.
          if (!EFI_ERROR(Status) && A.Type != EFI_IFR_TYPE_UNDEFINED) {
            Status = SetValueInVariableCache(Index, Offset, Width, A.Value);
          }
          if (!EFI_ERROR(Status)) {
            // SET hands its value on, so a later opcode or the end of the expression still finds
            // it.
            Status = PushValue(&A);
          }
        }
        break;
      }
      case EFI_IFR_THIS_OP:
        Status = ReadQuestionRef(Control, Control->QuestionId, Control->PageIndex, &A);
        if (!EFI_ERROR(Status)) {
          Status = PushValue(&A);
        }
        break;
      case EFI_IFR_EQUAL_OP:
      case EFI_IFR_NOT_EQUAL_OP:
      case EFI_IFR_GREATER_THAN_OP:
      case EFI_IFR_GREATER_EQUAL_OP:
      case EFI_IFR_LESS_THAN_OP:
      case EFI_IFR_LESS_EQUAL_OP: {
        // If a pop fails, the steps below are skipped through Status, and the loop ends.
        Status = PopTwoValues(&A, &B);
        INTN Order = 0;
        if (!EFI_ERROR(Status)) {
          Status = CompareIfrValues(&A, &B, HandleOf(Control->HiiHandle), &Order);
        }
        IFR_VALUE Flag;
        if (!EFI_ERROR(Status)) {
          Status = EvaluateMapOpcode(Cursor, &Flag, Order);
        }
        if (!EFI_ERROR(Status)) {
          Status = PushValue(&Flag);
        }
        break;
      }
      case EFI_IFR_AND_OP:
      case EFI_IFR_OR_OP:
      case EFI_IFR_NOT_OP:
      case EFI_IFR_CONDITIONAL_OP: {
        BOOLEAN Handled = FALSE;
        // The main evaluator pushes the result itself, so there is no push here, unlike in the
        // cases around it.
        Status = EvaluateOpcode(Control, Cursor, &Handled);
        break;
      }
      case EFI_IFR_BITWISE_AND_OP:
      case EFI_IFR_BITWISE_OR_OP:
      case EFI_IFR_BITWISE_NOT_OP:
      case EFI_IFR_SHIFT_LEFT_OP:
      case EFI_IFR_SHIFT_RIGHT_OP:
      case EFI_IFR_ADD_OP:
      case EFI_IFR_SUBTRACT_OP:
      case EFI_IFR_MULTIPLY_OP:
      case EFI_IFR_DIVIDE_OP:
      case EFI_IFR_MODULO_OP:
      case EFI_IFR_UINT8_OP:
      case EFI_IFR_UINT16_OP:
      case EFI_IFR_UINT32_OP:
      case EFI_IFR_UINT64_OP:
      case EFI_IFR_TRUE_OP:
      case EFI_IFR_FALSE_OP:
      case EFI_IFR_ZERO_OP:
      case EFI_IFR_ONE_OP:
      case EFI_IFR_ONES_OP: {
        // The arithmetic gives the main evaluator's results.
        Status = EvaluateMapOpcode(Cursor, &A, 0);
        if (!EFI_ERROR(Status)) {
          Status = PushValue(&A);
        }
        break;
      }
      // Opcodes without a case give no value. This covers the READ, WRITE or VALUE that opens the
      // expression, which matters here for its scope alone.
      default:
        break;
    }
    Cursor = Next;
    if (Depth <= 0) {
      break;
    }
  }
  // Takes the top value as the result. If there is none, Result keeps the UNDEFINED set at the
  // start and the status stays a success.
  if (!EFI_ERROR(Status) && !Undefined && mValueStack.Count > Base) {
    Status = PopValue(Result);
  }
  // Drops further values of this expression and leaves those of an enclosing evaluation.
  mValueStack.Count = Base;
  mEvaluationDepth--;
  if (Outermost) {
    if (!EFI_ERROR(Status)) {
      // As in EvaluateOutermost, a scratch result needs a string id before its text is freed.
      Status = MaterializeString(Result, Control->HiiHandle);
    }
    FreeScratchStrings();
  }
  if (Undefined) {
    SetIfrValue(Result, EFI_IFR_TYPE_UNDEFINED, 0);
  }
  return Status;
}

// Returns the evaluator to its state at load, with its memory freed. It must not be called while
// an evaluation runs, because that would lose its stack and scratch strings. Strings added to
// formsets stay there; just the memory of them goes.
VOID ResetIfrExpressionState(VOID) {
  FreeValueStack(&mValueStack);
  // The texts are reached through the table, so they have to be freed before it.
  FreeScratchStrings();
  FreePoolAndClear(&mScratchStrings);
  // Must follow the table to 0, so that the next scratch string allocates a new one.
  mScratchCapacity = 0;
  for (MADE_STRING &Made : mMadeStrings) {
    if (Made.Text != nullptr) {
      FreePool(Made.Text);
    }
    Made = {0, 0, nullptr};
  }
  mMadeStringNext = 0;
  mConditionUnderCheck = nullptr;
  mEvaluationDepth = 0;
  // The protocol is looked up again at the next use.
  mCollation = nullptr;
  mCollationLocated = FALSE;
}
