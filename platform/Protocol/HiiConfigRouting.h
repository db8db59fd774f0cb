// The configuration routing protocol: configuration strings sent to and gathered from the drivers
// that own the variable stores, and the conversions between configuration strings and blocks.
#pragma once

#include "platform/Protocol/DevicePath.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

#define EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID \
  {0x587E72D7, 0xCC50, 0x4F79, {0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F}}

struct EFI_HII_CONFIG_ROUTING_PROTOCOL;

/**
  Sends each <ConfigRequest> of a <MultiConfigRequest> to the driver that owns its store and
  joins the answers.

  @param Progress  On failure the start of the request that failed (or the fault of a syntax
                   error); on success the terminator.
  @param Results   A new <MultiConfigAltResp> string.

  @retval EFI_SUCCESS, EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER (syntax, null arguments),
          EFI_NOT_FOUND (no driver owns a store named in the request).
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_EXTRACT_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                   const CHAR16 *Request,
                                                   EFI_STRING *Progress, EFI_STRING *Results);

/**
  Gathers the whole configuration of every store of every driver that owns forms.

  @retval EFI_SUCCESS, EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER (null Results).
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_EXPORT_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                  EFI_STRING *Results);

/**
  Sends each <ConfigResp> of a <MultiConfigResp> to the driver that owns its store.

  @retval EFI_SUCCESS, EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER, EFI_NOT_FOUND.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_ROUTE_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                 const CHAR16 *Configuration,
                                                 EFI_STRING *Progress);

/**
  Answers a <ConfigRequest> of OFFSET/WIDTH elements from a block of bytes.

  @param Config    A new <ConfigResp> string.
  @param Progress  The first character not handled; at a syntax error, the fault.

  @retval EFI_SUCCESS, EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER (syntax, null arguments),
          EFI_DEVICE_ERROR (an element lies outside the block).
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_BLOCK_TO_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    const CHAR16 *ConfigRequest,
                                                    const UINT8 *Block, const UINTN BlockSize,
                                                    EFI_STRING *Config, EFI_STRING *Progress);

/**
  Writes the OFFSET/WIDTH/VALUE elements of a <ConfigResp> into a block of bytes.

  @param BlockSize  In: bytes of Block. Out on EFI_BUFFER_TOO_SMALL: the bytes needed.

  @retval EFI_SUCCESS, EFI_INVALID_PARAMETER (syntax, null arguments; nothing is written),
          EFI_BUFFER_TOO_SMALL (nothing is written).
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_CONFIG_TO_BLOCK)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    const CHAR16 *ConfigResp, UINT8 *Block,
                                                    UINTN *BlockSize, EFI_STRING *Progress);

/**
  Takes one configuration out of a <MultiConfigAltResp>: the current one (null AltCfgId) or the
  ALTCFG of AltCfgId, of the store named by Guid, Name and DevicePath.

  @param Guid, Name, DevicePath  The store; a null one matches any.
  @param AltCfgResp  A new <ConfigResp> string: the ConfigHdr (without ALTCFG) and the elements,
                     ready for ConfigToBlock.

  @retval EFI_SUCCESS, EFI_NOT_FOUND, EFI_INVALID_PARAMETER, EFI_OUT_OF_RESOURCES.
**/
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_ALT_CFG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                const CHAR16 *ConfigResp,
                                                const EFI_GUID *Guid, const CHAR16 *Name,
                                                const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                const UINT16 *AltCfgId,
                                                EFI_STRING *AltCfgResp);

struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  EFI_HII_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_EXPORT_CONFIG ExportConfig;
  EFI_HII_ROUTE_CONFIG RouteConfig;
  EFI_HII_BLOCK_TO_CONFIG BlockToConfig;
  EFI_HII_CONFIG_TO_BLOCK ConfigToBlock;
  EFI_HII_GET_ALT_CFG GetAltConfig;
};

inline EFI_GUID gEfiHiiConfigRoutingProtocolGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;
