// Setup values as text and back: the bound value of an item control shown as text by its value
// kind (and a number's display format), the typed text of an edit control read back, and the
// item data freed by its storage kind. Texts and value buffers are new pool buffers the caller
// frees. The first argument of each function is the calling control, which they do not use.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

// Value kinds of a layout item's bound value.
enum ITEM_VALUE_KIND : UINT32 {
  ItemValueUint8 = 101,
  ItemValueUint16 = 102,
  ItemValueUint32 = 103,
  ItemValueUint64 = 104,
  ItemValueString = 105,
  ItemValueOneOfString = 106,
  ItemValueBoolean = 107,
  ItemValueDate = 108,
  ItemValueTime = 109,
  ItemValueInt8 = 110,
  ItemValueInt16 = 111,
  ItemValueInt32 = 112,
  ItemValueInt64 = 113,
  ItemValuePassword = 114,
  ItemValueDisplayString = 115,
  ItemValueShortTime = 116,
};

// Storage kinds of a control's item data.
enum ITEM_STORAGE_KIND : UINT32 {
  ItemStorageBuffer = 201,
  ItemStorageOptionList = 202,
  ItemStoragePlainBuffer = 205,
};

// Display formats of numbers (the numeric question's display flags).
#define ITEM_FORMAT_SIGNED 0x00
#define ITEM_FORMAT_UNSIGNED 0x10
#define ITEM_FORMAT_HEX 0x20

// A decimal 64-bit number needs at most this many characters with its sign and terminator.
#define INT_TEXT_CHARS 21

/** Whether the kind is one of the numeric kinds (101-104, 110-113). **/
BOOLEAN IsNumericValueKind(UINT32 Kind);
/** Whether the kind holds a number that is read unsigned (101-104). **/
BOOLEAN IsUnsignedValueKind(UINT32 Kind);
/** The width in bytes of a numeric kind's value; 0 for other kinds. **/
UINTN NumericValueWidth(UINT32 Kind);

/** A new text of the value by its kind; *Text is null for another kind or without memory. **/
VOID ValueToText(VOID *Control, const VOID *Value, CHAR16 **Text, UINT32 Kind, UINT8 Format);

/**
  A new value buffer read from Text by its kind. Numbers: decimal for formats 0 and 0x10 (a sign
  only with format 0), hexadecimal for 0x20 (a narrow signed kind's top bit is its sign, so "FF"
  of kind 110 reads as -1); the whole text must be the number and fit the kind's width, else
  *Value becomes null. Strings (105, 106, 114): a copy. Kinds 107-109 leave *Value as
  it was; other kinds make it null.
**/
VOID TextToValue(VOID *Control, const CHAR16 *Text, VOID **Value, UINT32 Kind, UINT8 Format);

/** The number part of ValueToText. **/
VOID NumberToText(VOID *Control, const VOID *Value, CHAR16 **Text, UINT32 Kind, UINT8 Format);

/** The time part: "HH:MM:SS", or "HH:MM" with Short; nothing unless the kind is 109 or 116. **/
VOID TimeToText(VOID *Control, const VOID *Time, CHAR16 **Text, UINT32 Kind, BOOLEAN Short);

/** The signed decimal text of Value into Buffer (at least INT_TEXT_CHARS characters). **/
VOID IntToText(VOID *Control, INT64 Value, CHAR16 *Buffer);
/** The unsigned decimal text of Value into Buffer (at least INT_TEXT_CHARS characters). **/
VOID UintToText(VOID *Control, UINT64 Value, CHAR16 *Buffer);

/**
  Reads a hexadecimal text (no prefix) into a new 8-byte buffer, with integer arithmetic.

  @return FALSE (and no buffer) for a character that is no hexadecimal digit or a value above
          64 bits. An empty text gives 0.
**/
BOOLEAN HexTextToNumber(VOID *Control, const CHAR16 *Text, UINT64 **Value);

/** Widens a number of a numeric kind to 64 bits (sign or zero extension); FALSE for other kinds. **/
BOOLEAN ReadNumber(VOID *Control, const VOID *Value, UINT64 *Out, UINT32 Kind);

/**
  Characters the number needs: format 0 signed (with the minus sign), 0x10 unsigned decimal,
  0x20 hexadecimal; 0 for other formats and for the value 0.
**/
UINT16 CountDigits(VOID *Control, const VOID *Value, UINT8 Format, UINT32 Kind);

// The option-list record of storage kind 202 (natural alignment).
struct OPTION_LIST_DATA {
  UINT32 Reserved;
  UINT8 Count;
  struct OPTION_ENTRY *Options;
  CHAR16 *DisplayText;
};

struct OPTION_ENTRY {
  UINT64 Value;
  UINT32 TextKind;
  CHAR16 *Text;
};

/** Frees a control's item data by its storage kind; null is ignored. **/
VOID FreeItemData(VOID *Control, VOID *Data, UINT32 StorageKind);
