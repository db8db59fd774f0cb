// The configuration access protocol of a driver that owns forms: its variable stores read and
// written through configuration strings, and the browser's callbacks on its questions.
#pragma once

#include "platform/Uefi/UefiInternalFormRepresentation.h"

#define EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID \
  {0x330D4706, 0xF2A0, 0x4E4F, {0xA3, 0x69, 0xB6, 0x6F, 0xA8, 0xD5, 0x43, 0x85}}

struct EFI_HII_CONFIG_ACCESS_PROTOCOL;

typedef UINTN EFI_BROWSER_ACTION;
#define EFI_BROWSER_ACTION_CHANGING 0
#define EFI_BROWSER_ACTION_CHANGED 1
#define EFI_BROWSER_ACTION_RETRIEVE 2
#define EFI_BROWSER_ACTION_FORM_OPEN 3
#define EFI_BROWSER_ACTION_FORM_CLOSE 4
#define EFI_BROWSER_ACTION_SUBMITTED 5
#define EFI_BROWSER_ACTION_DEFAULT_STANDARD 0x1000
#define EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING 0x1001
#define EFI_BROWSER_ACTION_DEFAULT_SAFE 0x1002
#define EFI_BROWSER_ACTION_DEFAULT_PLATFORM 0x2000
#define EFI_BROWSER_ACTION_DEFAULT_HARDWARE 0x3000
#define EFI_BROWSER_ACTION_DEFAULT_FIRMWARE 0x4000

// What a driver asks the browser to do after a callback.
typedef UINTN EFI_BROWSER_ACTION_REQUEST;
#define EFI_BROWSER_ACTION_REQUEST_NONE 0
#define EFI_BROWSER_ACTION_REQUEST_RESET 1
#define EFI_BROWSER_ACTION_REQUEST_SUBMIT 2
#define EFI_BROWSER_ACTION_REQUEST_EXIT 3
#define EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT 4
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT 5
#define EFI_BROWSER_ACTION_REQUEST_FORM_APPLY 6
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD 7
#define EFI_BROWSER_ACTION_REQUEST_RECONNECT 8
#define EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY 9

/**
  Answers a configuration request for the driver's stores.

  @param Request   <ConfigRequest>: a ConfigHdr and the elements wanted (all of the store's
                   values for a bare ConfigHdr).
  @param Progress  The first character not handled: the terminator on success.
  @param Results   A new <ConfigAltResp> string.

  @retval EFI_SUCCESS, EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER (a syntax error or a null
          Progress or Results), EFI_NOT_FOUND (the request names no store of this driver).
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_EXTRACT_CONFIG)(
    const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request, EFI_STRING *Progress,
    EFI_STRING *Results);

/**
  Writes a configuration into the driver's stores.

  @retval EFI_SUCCESS, EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER, EFI_NOT_FOUND.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_ROUTE_CONFIG)(
    const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
    EFI_STRING *Progress);

/**
  Tells the driver of a browser action on one of its questions.

  @param Value          The question's value (the driver may change it).
  @param ActionRequest  What the driver asks the browser to do next.

  @retval EFI_SUCCESS, EFI_UNSUPPORTED (the action is not handled), a driver error refuses the
          change.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_FORM_CALLBACK)(
    const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
    EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
    EFI_BROWSER_ACTION_REQUEST *ActionRequest);

struct EFI_HII_CONFIG_ACCESS_PROTOCOL {
  EFI_HII_ACCESS_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_ACCESS_ROUTE_CONFIG RouteConfig;
  EFI_HII_ACCESS_FORM_CALLBACK Callback;
};

inline EFI_GUID gEfiHiiConfigAccessProtocolGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
