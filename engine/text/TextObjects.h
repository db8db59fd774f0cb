// The text-mode object system: objects whose first field points at their class's method table.
// The tables are writable data (the graphical session patches slots at run time), a derived
// class's operation calls its base class's operation of the same slot through the base's table
// first, and every call goes through the object's table, so a patched slot reaches every object
// of its class.
//
// This file holds the roots (base object and base control), the input action object, the label
// and the slot bodies the classes share.
#pragma once

#include "engine/Keys.h"
#include "engine/forms/Records.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Uefi/Uefi.h"

struct ACTION_OBJECT;

// The callback of an object: (context, object, record).
typedef VOID(EFIAPI *OBJECT_CALLBACK)(VOID *Context, VOID *Object, VOID *Record);

// Slot shapes. Every slot takes the object first.
typedef EFI_STATUS(EFIAPI *OBJECT_CREATE)(VOID **Object);
typedef EFI_STATUS(EFIAPI *OBJECT_DESTROY)(VOID *Object, BOOLEAN FreeObject);
typedef EFI_STATUS(EFIAPI *OBJECT_INITIALIZE)(VOID *Object, VOID *Data);
typedef EFI_STATUS(EFIAPI *OBJECT_DRAW)(VOID *Object);
typedef EFI_STATUS(EFIAPI *OBJECT_HANDLE_ACTION)(VOID *Object, ACTION_OBJECT *Action);
typedef EFI_STATUS(EFIAPI *OBJECT_SET_CALLBACK)(VOID *Object, VOID *Context, OBJECT_CALLBACK Function, VOID *Record);
typedef EFI_STATUS(EFIAPI *CONTROL_SET_FOCUS)(VOID *Object, BOOLEAN Focused);
typedef EFI_STATUS(EFIAPI *CONTROL_SET_POSITION)(VOID *Object, UINT16 Column, UINT16 Row);
typedef EFI_STATUS(EFIAPI *CONTROL_SET_DIMENSIONS)(VOID *Object, UINT16 Width, UINT16 Height);
typedef EFI_STATUS(EFIAPI *CONTROL_SET_ATTRIBUTES)(VOID *Object, UINT8 Foreground, UINT8 Background);
typedef EFI_STATUS(EFIAPI *CONTROL_GET_HEIGHT)(VOID *Object, VOID *Frame, UINT16 *Height);

//
// Method tables. A derived table starts with its base's table, so the slot order is shared.
//
struct BASE_OBJECT_METHODS {
  OBJECT_CREATE Create;
  OBJECT_DESTROY Destroy;
  OBJECT_INITIALIZE Initialize;
  OBJECT_DRAW Draw;
  OBJECT_HANDLE_ACTION HandleAction;
  OBJECT_SET_CALLBACK SetCallback;
};

struct CONTROL_METHODS {
  BASE_OBJECT_METHODS Base;
  CONTROL_SET_FOCUS SetFocus;
  CONTROL_SET_POSITION SetPosition;
  CONTROL_SET_DIMENSIONS SetDimensions;
  CONTROL_SET_ATTRIBUTES SetAttributes;
  CONTROL_GET_HEIGHT GetControlHeight;
};

typedef EFI_STATUS(EFIAPI *LABEL_SET_ALIGNMENT)(VOID *Object, UINT8 Alignment);
struct LABEL_METHODS {
  CONTROL_METHODS Control;
  LABEL_SET_ALIGNMENT SetAlignment;
};

typedef EFI_STATUS(EFIAPI *ACTION_CREATE)(ACTION_OBJECT **Object);
typedef EFI_STATUS(EFIAPI *ACTION_DESTROY)(ACTION_OBJECT *Object, BOOLEAN FreeObject);
typedef EFI_STATUS(EFIAPI *ACTION_GET)(ACTION_OBJECT *Object);
typedef EFI_STATUS(EFIAPI *ACTION_CLEAR)(ACTION_OBJECT *Object);
struct ACTION_METHODS {
  ACTION_CREATE Create;
  ACTION_DESTROY Destroy;
  ACTION_GET GetAction;
  ACTION_CLEAR ClearAction;
};

//
// Objects.
//
struct BASE_OBJECT {
  VOID *Methods;               // The class's method table.
  OBJECT_CALLBACK Callback;
  VOID *CallbackContext;
  VOID *CallbackRecord;        // The record filled before a callback.
};

struct CONTROL_OBJECT {
  BASE_OBJECT Base;
  UINT64 ControlData[sizeof(CONTROL_INFO) / sizeof(UINT64)];  // Copy of the CONTROL_INFO header.
  UINT16 Column;               // Top-left cell.
  UINT16 Row;
  UINT16 Width;                // Columns.
  UINT16 Height;               // Rows.
  UINT8 Foreground;            // Drawing uses Foreground | Background.
  UINT8 Background;
  UINT8 Focused;
  UINT8 Editing;               // An uncommitted edit, or a popup open.
  UINT32 FrameKind;            // The frame the control sits in; FRAME_KIND_HELP is the help frame.
};

#define FRAME_KIND_HELP 2

// Kinds of an input action.
enum : UINT16 {
  ACTION_KIND_NONE = 0,
  ACTION_KIND_KEY = 1,
  ACTION_KIND_TIMER = 2,
  ACTION_KIND_POINTER = 3,
};

struct ACTION_OBJECT {
  ACTION_METHODS *Methods;
  UINT16 Kind;                 // ACTION_KIND_*.
  UINT8 Data[20];              // Key record, tick count (UINT32), or pointer row, column, button.
  volatile UINT32 TickCounter; // 100 ms ticks counted by the timer notification.
  EFI_EVENT Timer;             // The periodic 100 ms timer.
};

struct LABEL_OBJECT {
  CONTROL_OBJECT Control;
  UINT8 Alignment;             // TEXT_ALIGN_*: 0 centre, 1 left, 2 right.
  UINT16 LinesShown;           // Lines the last draw produced.
  CHAR16 *BlankLine;           // Width blanks (owned).
  UINT16 FirstShownLine;       // Scroll position in the help frame.
  UINT8 RefreshCountdown;      // Timer actions until the next refresh.
};

// The class tables (writable) and the input action object's table.
extern BASE_OBJECT_METHODS gBaseObjectMethods;
extern CONTROL_METHODS gControlMethods;
extern LABEL_METHODS gLabelMethods;
extern ACTION_METHODS gActionMethods;

// The action object the message boxes read keys through while no engine application exists.
extern ACTION_OBJECT *gActionObject;

//
// Calls through an object's table.
//
inline BASE_OBJECT_METHODS *BaseMethodsOf(VOID *Object) {
  return static_cast<BASE_OBJECT_METHODS *>(static_cast<BASE_OBJECT *>(Object)->Methods);
}
inline CONTROL_METHODS *ControlMethodsOf(VOID *Object) {
  return static_cast<CONTROL_METHODS *>(static_cast<BASE_OBJECT *>(Object)->Methods);
}
inline CONTROL_INFO *ControlDataOf(VOID *Object) {
  return reinterpret_cast<CONTROL_INFO *>(static_cast<CONTROL_OBJECT *>(Object)->ControlData);
}

//
// Slot bodies.
//
/**
  Creates an object of a derived class: allocates Size zero-filled bytes when *Object is null,
  runs the base class's Create over it and gives it Methods. What it allocated is freed again
  when the base Create fails.
**/
EFI_STATUS CreateDerivedObject(VOID **Object, UINTN Size, OBJECT_CREATE BaseCreate, VOID *Methods);
EFI_STATUS EFIAPI BaseObjectCreate(VOID **Object);
EFI_STATUS EFIAPI BaseObjectDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI BaseObjectSetCallback(VOID *Object, VOID *Context, OBJECT_CALLBACK Function, VOID *Record);

EFI_STATUS EFIAPI ControlCreate(VOID **Object);
EFI_STATUS EFIAPI ControlDestroy(VOID *Object, BOOLEAN FreeObject);
/** Copies the record's 64-byte header; EFI_INVALID_PARAMETER without opcode or usable flag. **/
EFI_STATUS EFIAPI ControlInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI ControlSetCallback(VOID *Object, VOID *Context, OBJECT_CALLBACK Function, VOID *Record);
EFI_STATUS EFIAPI ControlSetPosition(VOID *Object, UINT16 Column, UINT16 Row);
EFI_STATUS EFIAPI ControlSetDimensions(VOID *Object, UINT16 Width, UINT16 Height);
/** Stores each attribute that is not 0. **/
EFI_STATUS EFIAPI ControlSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background);

// Tail calls of the base control's slots, through its table.
EFI_STATUS EFIAPI ControlForwardSetCallback(VOID *Object, VOID *Context, OBJECT_CALLBACK Function, VOID *Record);
EFI_STATUS EFIAPI ControlForwardSetPosition(VOID *Object, UINT16 Column, UINT16 Row);
EFI_STATUS EFIAPI ControlForwardSetDimensions(VOID *Object, UINT16 Width, UINT16 Height);
EFI_STATUS EFIAPI ControlForwardSetAttributes(VOID *Object, UINT8 Foreground, UINT8 Background);
/** Stores the focused flag unconditionally. **/
EFI_STATUS EFIAPI SetFocusFlag(VOID *Object, BOOLEAN Focused);

// The slots a class does not support, one per slot shape.
EFI_STATUS EFIAPI InitializeReturnSuccess(VOID *Object, VOID *Data);
EFI_STATUS EFIAPI DrawReturnSuccess(VOID *Object);
EFI_STATUS EFIAPI HandleActionReturnUnsupported(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI SetCallbackReturnUnsupported(VOID *Object, VOID *Context, OBJECT_CALLBACK Function, VOID *Record);
EFI_STATUS EFIAPI SetFocusReturnUnsupported(VOID *Object, BOOLEAN Focused);
EFI_STATUS EFIAPI SetFocusReturnSuccess(VOID *Object, BOOLEAN Focused);
EFI_STATUS EFIAPI GetControlHeightReturnUnsupported(VOID *Object, VOID *Frame, UINT16 *Height);
VOID EFIAPI CallbackReturnNothing(VOID *Context, VOID *Object, VOID *Record);

//
// The input action object.
//
EFI_STATUS EFIAPI ActionCreate(ACTION_OBJECT **Object);
EFI_STATUS EFIAPI ActionDestroy(ACTION_OBJECT *Object, BOOLEAN FreeObject);
/**
  The pending action again; else a timer action carrying the ticks counted since the last one;
  else one key read within 50 ms.

  @retval EFI_SUCCESS      The object holds an action.
  @retval EFI_UNSUPPORTED  Nothing happened.
**/
EFI_STATUS EFIAPI GetAction(ACTION_OBJECT *Object);
EFI_STATUS EFIAPI ClearAction(ACTION_OBJECT *Object);

// The action's key record, tick count or pointer event.
inline KEY_RECORD *ActionKey(ACTION_OBJECT *Action) { return reinterpret_cast<KEY_RECORD *>(Action->Data); }
inline POINTER_EVENT_RECORD *ActionPointer(ACTION_OBJECT *Action) {
  return reinterpret_cast<POINTER_EVENT_RECORD *>(Action->Data);
}

/** The KEY_ACTION of an action: a key through HOOK_MAP_KEY, a pointer through HOOK_MAP_MOUSE_ACTION. **/
KEY_ACTION ActionToKeyAction(ACTION_OBJECT *Action);

//
// The label.
//
EFI_STATUS EFIAPI LabelCreate(VOID **Object);
EFI_STATUS EFIAPI LabelDestroy(VOID *Object, BOOLEAN FreeObject);
EFI_STATUS EFIAPI LabelInitialize(VOID *Object, VOID *Record);
EFI_STATUS EFIAPI LabelDraw(VOID *Object);
EFI_STATUS EFIAPI LabelHandleAction(VOID *Object, ACTION_OBJECT *Action);
EFI_STATUS EFIAPI LabelSetDimensions(VOID *Object, UINT16 Width, UINT16 Height);
EFI_STATUS EFIAPI LabelGetControlHeight(VOID *Object, VOID *Frame, UINT16 *Height);
/** EFI_INVALID_PARAMETER above 2, and the alignment is kept. **/
EFI_STATUS EFIAPI LabelSetAlignment(VOID *Object, UINT8 Alignment);

//
// What the classes read of a control's opcode and state. The IFR statement and question headers
// are read here directly.
//

/** The prompt string id of a statement or question opcode; 0 for a null or short opcode. **/
EFI_STRING_ID TextOpcodePromptId(const UINT8 *Opcode);
/** The help string id of a statement or question opcode; 0 for a null or short opcode. **/
EFI_STRING_ID TextOpcodeHelpId(const UINT8 *Opcode);
/** The maximum size of a STRING or PASSWORD opcode in characters; 0 for any other opcode. **/
UINT16 TextOpcodeMaximum(const UINT8 *Opcode);
/** The byte offset of a question's value in its variable. **/
UINT16 TextOpcodeVarOffset(const UINT8 *Opcode);
/** The condition state of a control: 0 active, 3 greyed, others not shown. **/
UINT8 TextControlCondition(const CONTROL_INFO *Control);
/** The control's HII handle as the string functions take it. **/
EFI_HII_HANDLE TextControlHiiHandle(const CONTROL_INFO *Control);

/** The 15 colours of HOOK_GET_COLORS; Colors receives them in order. **/
VOID GetTextColors(UINT8 Colors[15]);
/** While Lend is set, GetTextColors answers Background for the control backgrounds it defaults. **/
VOID LendTextBackground(BOOLEAN Lend, UINT8 Background);

/** Puts the class tables back to their built-in slots and frees the shared action object. **/
VOID ResetTextObjectState(VOID);
