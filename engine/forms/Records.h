// Page, control, variable-store and page-id records of the engine's tables, in the packed
// little-endian layout that the compiled setup data stores and the form parser produces.
//
// Every table is an OFFSET_TABLE: a 32-bit count, that many 32-bit offsets, then the records.
// Record N lives at (base + Offsets[N]); the base is the table itself for the variable and page-id
// tables, the control-data buffer for controls (pages hold control offsets) and the setup data
// for pages (after the session merge the page table is its own base).
//
// Setup data is outside input: nothing here is read without the checked accessors of
// RecordAccess.h, which take the buffer a record came from and its size.
#pragma once

#include <cstddef>

#include "platform/Uefi/UefiBaseType.h"

#pragma pack(push, 1)

//
// The header of every engine table. Count 32-bit offsets follow it, then the records.
//
struct OFFSET_TABLE {
  UINT32 Count;      // Number of records; valid indexes are 0 to Count - 1.
  UINT32 Offsets[];  // One offset per record, in record-index order.
};
static_assert(sizeof(OFFSET_TABLE) == 4);
static_assert(offsetof(OFFSET_TABLE, Offsets) == 4);

//
// PAGE_INFO: one form page; a 32-byte header followed by ControlCount offsets into the control
// data. A compiled record is 4 bytes longer than that (40 bytes when it has no control); readers
// go by ControlCount and never by the record's stored length.
//
struct PAGE_INFO {
  UINT64 HiiHandle;             // The formset's HII handle. 0: not installed (always 0 for the root page);
                                // PAGE_HII_HANDLE_FREED: slot of a removed formset.
  UINT16 PageIdIndex;           // Index of the page's PAGE_ID_INFO record.
  UINT16 FormId;                // IFR form id (FORM or FORM_MAP).
  UINT16 FrameTitleStringId;    // Title of the text-mode frame; 0 = the setup data's default.
  UINT16 TitleStringId;         // Form title.
  UINT16 PageIndex;             // The page's own index in the page table.
  UINT16 ParentPageIndex;       // Page from which a REF first reaches this page; 0 = top level.
  UINT32 PageFlags;             // PAGE_FLAG_*.
  UINT32 Reserved;              // Carried unchanged from compiled data; zero when parsed.
  UINT32 ControlCount;          // Number of entries of ControlOffsets.
  UINT32 ControlOffsets[];      // Offsets into the control data, in display order.
};
static_assert(sizeof(PAGE_INFO) == 0x20);
static_assert(offsetof(PAGE_INFO, PageIdIndex) == 0x08);
static_assert(offsetof(PAGE_INFO, FormId) == 0x0A);
static_assert(offsetof(PAGE_INFO, FrameTitleStringId) == 0x0C);
static_assert(offsetof(PAGE_INFO, TitleStringId) == 0x0E);
static_assert(offsetof(PAGE_INFO, PageIndex) == 0x10);
static_assert(offsetof(PAGE_INFO, ParentPageIndex) == 0x12);
static_assert(offsetof(PAGE_INFO, PageFlags) == 0x14);
static_assert(offsetof(PAGE_INFO, Reserved) == 0x18);
static_assert(offsetof(PAGE_INFO, ControlCount) == 0x1C);
static_assert(offsetof(PAGE_INFO, ControlOffsets) == 0x20);

#define PAGE_HII_HANDLE_FREED 0xFFFFULL

// Bytes a compiled page record occupies: 40 + 4 x (ControlCount - 1), and 40 without controls.
// A parsed record occupies exactly sizeof(PAGE_INFO) + 4 x ControlCount.
constexpr UINTN CompiledPageInfoSize(UINT32 ControlCount) {
  return ControlCount == 0 ? 40 : 36 + 4 * static_cast<UINTN>(ControlCount);
}
static_assert(CompiledPageInfoSize(0) == 40 && CompiledPageInfoSize(1) == 40 && CompiledPageInfoSize(3) == 48);

// PageFlags.
#define PAGE_FLAG_FIRST_OF_FORMSET 0x01  // First page of a formset that is neither compiled nor has a parent.
#define PAGE_FLAG_MODAL 0x10             // The form holds a MODAL_TAG opcode.
#define PAGE_FLAG_FOREIGN_TOP 0x20       // Top-level page of a formset published by another driver.
#define PAGE_FLAG_STANDARD_MAP 0x40      // A FORM_MAP whose methods include the standard form GUID.

//
// CONTROL_INFO: one question, statement or condition of a page; a 64-byte header followed by the
// value area: the manufacturing and standard default slots (SlotWidth bytes each), then
// DefaultCount entries of a 16-bit DefaultId and a SlotWidth-byte value. A record occupies
// 2W + (W + 2) x DefaultCount + 64 bytes (W = SlotWidth) and starts on an 8-byte boundary of the
// control data.
//
// In compiled setup data Opcode holds the offset of the opcode from the start of the formset's
// FORMS package (its header included; 0 for none) and Condition an offset relative to the opcode
// when Opcode is non-zero, else relative to the package start. At session load both become
// pointers (ResolveCompiledControlPointers).
//
struct CONTROL_INFO {
  UINT64 HiiHandle;              // Owning formset; 0 = not bound.
  UINT32 VariableIndex;          // Index into the variable table; 0 when no storage of its own.
  UINT16 QuestionId;             // RULE: the rule id.
  UINT16 DevicePathStringId;     // VARSTORE_DEVICE string id in the question's scope, else 0.
  UINT8 DefaultCount;            // Entries of the default list.
  UINT8 Reserved1;
  UINT16 RefQuestionId;          // Target question of a REF with a question, else 0.
  UINT16 ControlType;            // CONTROL_TYPE_*.
  UINT16 PageIndex;              // Page that holds the control.
  UINT16 DestinationPageIndex;   // Page a REF leads to; CONTROL_NO_DESTINATION when none.
  UINT16 Reserved2;
  UINT32 ControlFlags;           // CONTROL_FLAG_*.
  UINT16 HelpStringId;
  UINT16 SecondaryKey;           // Zero when parsed; carried from compiled data.
  UINT16 ScopeOrdinal;           // Opcodes walked inside earlier controls' scopes (position key).
  UINT16 Reserved3;
  union {
    const UINT8 *Opcode;         // The IFR opcode in the formset's FORMS package.
    UINT64 OpcodeOffset;         // Compiled data: offset from the package start.
  };
  union {
    const UINT8 *Condition;      // First opcode of the outermost enclosing condition, or null.
    UINT64 ConditionOffset;      // Compiled data: relative to the opcode, else to the package.
  };
  UINT16 ValueWidth;             // Width of the default values carried; 0 when none.
  UINT16 SlotWidth;              // Width of each value slot; record sizes come from this field.
  UINT16 PromptStringId;
  UINT16 Reserved4;
  UINT8 ValueArea[];             // Manufacturing slot, standard slot, default list.
};
static_assert(sizeof(CONTROL_INFO) == 0x40);
static_assert(offsetof(CONTROL_INFO, VariableIndex) == 0x08);
static_assert(offsetof(CONTROL_INFO, QuestionId) == 0x0C);
static_assert(offsetof(CONTROL_INFO, DevicePathStringId) == 0x0E);
static_assert(offsetof(CONTROL_INFO, DefaultCount) == 0x10);
static_assert(offsetof(CONTROL_INFO, RefQuestionId) == 0x12);
static_assert(offsetof(CONTROL_INFO, ControlType) == 0x14);
static_assert(offsetof(CONTROL_INFO, PageIndex) == 0x16);
static_assert(offsetof(CONTROL_INFO, DestinationPageIndex) == 0x18);
static_assert(offsetof(CONTROL_INFO, ControlFlags) == 0x1C);
static_assert(offsetof(CONTROL_INFO, HelpStringId) == 0x20);
static_assert(offsetof(CONTROL_INFO, SecondaryKey) == 0x22);
static_assert(offsetof(CONTROL_INFO, ScopeOrdinal) == 0x24);
static_assert(offsetof(CONTROL_INFO, Opcode) == 0x28);
static_assert(offsetof(CONTROL_INFO, Condition) == 0x30);
static_assert(offsetof(CONTROL_INFO, ValueWidth) == 0x38);
static_assert(offsetof(CONTROL_INFO, SlotWidth) == 0x3A);
static_assert(offsetof(CONTROL_INFO, PromptStringId) == 0x3C);
static_assert(offsetof(CONTROL_INFO, ValueArea) == 0x40);

#define CONTROL_NO_DESTINATION 0xFFFF
#define CONTROL_RECORD_ALIGNMENT 8

// ControlFlags.
#define CONTROL_FLAG_USABLE 0x1
#define CONTROL_FLAG_ACCESS_MASK 0x6       // Compiled user-level access state, values below.
#define CONTROL_FLAG_ACCESS_SHIFT 1
#define CONTROL_ACCESS_NONE 0
#define CONTROL_ACCESS_FULL 1
#define CONTROL_ACCESS_GRAYED 2
#define CONTROL_ACCESS_HIDDEN 3
#define CONTROL_FLAG_RESET_REQUIRED 0x8
#define CONTROL_FLAG_READ_ONLY 0x10
#define CONTROL_FLAG_CALLBACK 0x20
#define CONTROL_FLAG_UNHELD_DEFAULT 0x40
#define CONTROL_FLAG_REFRESH_MASK 0xFF00   // Refresh byte.
#define CONTROL_FLAG_REFRESH_SHIFT 8
#define CONTROL_FLAG_REFRESH_ID 0x10000
#define CONTROL_FLAG_MAP_EXPRESSION 0x20000

// CONTROL_TYPE codes of ControlType. The parser keeps only the low 12 bits.
#define CONTROL_TYPE_MASK 0x0FFF
enum CONTROL_TYPE : UINT16 {
  CONTROL_TYPE_NONE = 0,
  CONTROL_TYPE_SUBMENU = 1,
  CONTROL_TYPE_ACTION_BUTTON = 2,
  CONTROL_TYPE_TEXT = 3,
  CONTROL_TYPE_DATE = 4,
  CONTROL_TYPE_TIME = 5,
  CONTROL_TYPE_ONE_OF = 6,
  CONTROL_TYPE_LABEL = 8,
  CONTROL_TYPE_INCONSISTENT_IF = 9,
  CONTROL_TYPE_CHECKBOX = 10,
  CONTROL_TYPE_NUMERIC = 11,
  CONTROL_TYPE_PASSWORD = 13,
  CONTROL_TYPE_TAB_STRIP = 14,
  CONTROL_TYPE_ORDERED_LIST = 15,
  CONTROL_TYPE_STRING = 19,
  CONTROL_TYPE_NO_SUBMIT_IF = 22,
  CONTROL_TYPE_INTERACTIVE_TEXT = 27,
  CONTROL_TYPE_RESET_BUTTON = 28,
  CONTROL_TYPE_RULE = 29,
  CONTROL_TYPE_PAGE_LINK = 30,
  CONTROL_TYPE_MARKED_CHECKBOX = 31,
};

//
// VARIABLE_INFO: one variable store; 128 bytes. The variable index of a store is its record index.
//
#define VARIABLE_NAME_LENGTH 40

struct VARIABLE_INFO {
  EFI_GUID VendorGuid;
  CHAR16 Name[VARIABLE_NAME_LENGTH];  // Zero-terminated within the field.
  UINT32 Attributes;                  // NVRAM attributes; 0 means VARIABLE_DEFAULT_ATTRIBUTES.
  UINT16 VarStoreId;                  // IFR varstore id.
  UINT16 Reserved1;
  UINT32 VariableFlags;               // VARIABLE_FLAG_*.
  UINT16 NameStringId;                // VarStoreInfo of the last question bound to the store.
  UINT16 Reserved2;
  UINT64 HiiHandle;                   // Formset that declared the store; 0 = not bound.
  UINT16 Size;                        // Bytes of the store's data.
  UINT8 Reserved3[6];
};
static_assert(sizeof(VARIABLE_INFO) == 128);
static_assert(offsetof(VARIABLE_INFO, Name) == 0x10);
static_assert(offsetof(VARIABLE_INFO, Attributes) == 0x60);
static_assert(offsetof(VARIABLE_INFO, VarStoreId) == 0x64);
static_assert(offsetof(VARIABLE_INFO, VariableFlags) == 0x68);
static_assert(offsetof(VARIABLE_INFO, NameStringId) == 0x6C);
static_assert(offsetof(VARIABLE_INFO, HiiHandle) == 0x70);
static_assert(offsetof(VARIABLE_INFO, Size) == 0x78);

// Non-volatile, boot-service and runtime access: what an Attributes field of 0 stands for.
#define VARIABLE_DEFAULT_ATTRIBUTES 7

// VariableFlags.
#define VARIABLE_FLAG_NO_WRITE_BACK 0x0002
#define VARIABLE_FLAG_MEMORY_ONLY 0x0004
#define VARIABLE_FLAG_EFI_VARSTORE 0x1000
#define VARIABLE_FLAG_NAME_VALUE 0x2000

// Above this many stores in a session the parser shows its variable-limit message.
#define VARIABLE_STORE_LIMIT 299

//
// PAGE_ID_INFO: one formset identity, 20 bytes; pages of a formset share one record.
//
struct PAGE_ID_INFO {
  EFI_GUID FormSetGuid;
  UINT16 Class;     // From the class GUID-extension opcode; 0 when absent.
  UINT16 SubClass;  // From the subclass GUID-extension opcode; 0 when absent.
};
static_assert(sizeof(PAGE_ID_INFO) == 20);
static_assert(offsetof(PAGE_ID_INFO, Class) == 0x10);
static_assert(offsetof(PAGE_ID_INFO, SubClass) == 0x12);

#pragma pack(pop)

// The GUID that marks a CHECKBOX of type CONTROL_TYPE_MARKED_CHECKBOX.
#define MARKED_CHECKBOX_GUID \
  {0x7FDE1BF0, 0xD936, 0x4E50, {0xAE, 0xF6, 0x56, 0xA1, 0x6D, 0x46, 0x1C, 0xB6}}

// The standard form GUID of FORM_MAP methods.
#define STANDARD_FORM_GUID \
  {0x3BD2F4EC, 0xE524, 0x46E4, {0xA9, 0xD8, 0x51, 0x01, 0x17, 0x42, 0x55, 0x62}}
