// Access to a variable store: a plain NVRAM variable (GetVariable, SetVariable) or a store that
// only its owning driver knows, reached through HII configuration strings: the config-routing
// protocol's ExtractConfig and RouteConfig for buffer stores, the driver's own config-access
// protocol for reading name/value stores.
//
// Every call into another driver is made with the store's HII handle pushed as the callback
// context and gDriverCallActive set, both restored afterwards. A response is taken only when it
// names the store that was asked for (the same GUID, NAME and PATH).
#pragma once

#include "engine/forms/Records.h"
#include "platform/Uefi/Uefi.h"

// The network driver's store that is never written.
#define UNDI_NV_DATA_NAME u"UndiNVData"
#define UNDI_NV_DATA_GUID \
  {0xA31ABB16, 0xC627, 0x475B, {0x98, 0x8E, 0x7E, 0xE0, 0x77, 0x67, 0x40, 0xF3}}

/** True for a store read and written as an NVRAM variable: flag 0x1000, or a fixed plain index. **/
BOOLEAN IsPlainNvramVariable(UINT32 Index, const VARIABLE_INFO *VariableInfo);

/**
  Builds the ConfigHdr of a store: its GUID and name, and the device path of the driver that
  owns its HII handle.

  @param Request  Receives a new pool string.
  @param Length   Receives the bytes allocated for it (AppendOffsetWidth grows it).

  @retval EFI_SUCCESS
  @retval EFI_INVALID_PARAMETER  A null argument.
  @retval other                  LocateHiiProtocols, GetPackageListHandle or HandleProtocol of the
                                 device path failed, or the path is malformed (EFI_NOT_FOUND).
**/
[[nodiscard]] EFI_STATUS BuildConfigHeader(const VARIABLE_INFO *VariableInfo, CHAR16 **Request, UINTN *Length);

/**
  Reads Width bytes from Offset of a store through its driver: a buffer store by the routing's
  ExtractConfig of "ConfigHdr&OFFSET=..&WIDTH=..", a name/value store by its driver's own
  ExtractConfig of "ConfigHdr&Name".

  @param Data  Receives a new zero-filled buffer of at least Width bytes with the value; null on
               failure.

  @retval EFI_SUCCESS
  @retval EFI_NOT_FOUND         The response lacks an element, names another store, or holds no
                                value for the store.
  @retval EFI_OUT_OF_RESOURCES  No pool, or the callback context stack is full.
  @retval other                 The driver's or the routing's refusal.
**/
[[nodiscard]] EFI_STATUS ReadVarstoreThroughConfigRouting(const VARIABLE_INFO *VariableInfo, VOID **Data,
                                                          UINTN Offset, UINTN Width);

/**
  Writes the whole store from offset 0 through the routing's RouteConfig: a buffer store as
  "ConfigHdr&OFFSET=0&WIDTH=<size>&VALUE=<number>", a name/value store as
  "ConfigHdr&Name=<value>&".

  @retval EFI_SUCCESS
  @retval EFI_WRITE_PROTECTED  The network driver's UndiNVData store, which is never written:
                               nothing was sent.
  @retval other                RouteConfig's status, or the ConfigHdr's failure.
**/
[[nodiscard]] EFI_STATUS WriteVarstoreThroughConfigRouting(const VARIABLE_INFO *VariableInfo, const VOID *Data,
                                                           UINTN Size);

/**
  Passes the configuration string of an ACTION question (the 15-byte form with a QuestionConfig
  string id) to the routing's RouteConfig.

  @retval EFI_SUCCESS      Routed, or nothing to route (another opcode, id 0 or 0xFFFF, an empty
                           or missing string).
  @retval EFI_UNSUPPORTED  A null control or opcode.
  @retval other            RouteConfig's status.
**/
[[nodiscard]] EFI_STATUS RouteActionConfig(const CONTROL_INFO *Control);
