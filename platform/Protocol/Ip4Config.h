// The IPv4 configuration protocols of a network interface: the older one (start, stop, read the
// address in use) and its successor IP4 config 2 (policy, manual address, gateway, DNS servers).
// Older firmware has only the first, UEFI 2.5 and later only the second; the board has both.
#pragma once

#include "platform/Protocol/Ip4.h"

#define EFI_IP4_CONFIG_PROTOCOL_GUID \
  {0x3B95AA31, 0x3793, 0x434B, {0x86, 0x67, 0xC8, 0x07, 0x08, 0x92, 0xE0, 0x5E}}
#define EFI_IP4_CONFIG2_PROTOCOL_GUID \
  {0x5B446ED1, 0xE30B, 0x4FAA, {0x87, 0x1A, 0x36, 0x54, 0xEC, 0xA3, 0x60, 0x80}}

struct EFI_IP4_CONFIG_PROTOCOL;
struct EFI_IP4_CONFIG2_PROTOCOL;

struct EFI_IP4_IPCONFIG_DATA {
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 RouteTableSize;
  EFI_IP4_ROUTE_TABLE *RouteTable;
};
static_assert(offsetof(EFI_IP4_IPCONFIG_DATA, RouteTable) == 16);
static_assert(sizeof(EFI_IP4_IPCONFIG_DATA) == 24);

// Starts configuring the interface; DoneEvent is signalled when an address is in use,
// ReconfigEvent when it changes later.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG_START)(EFI_IP4_CONFIG_PROTOCOL *This, EFI_EVENT DoneEvent,
                                                 EFI_EVENT ReconfigEvent);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG_STOP)(EFI_IP4_CONFIG_PROTOCOL *This);
/**
  @param IpConfigDataSize  In: bytes of IpConfigData. Out: bytes needed (the record and its routes).

  @retval EFI_NOT_STARTED       Start was not called.
  @retval EFI_NOT_READY         No address is in use yet.
  @retval EFI_BUFFER_TOO_SMALL  IpConfigDataSize holds the size needed.
**/
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG_GET_DATA)(EFI_IP4_CONFIG_PROTOCOL *This, UINTN *IpConfigDataSize,
                                                    EFI_IP4_IPCONFIG_DATA *IpConfigData);

struct EFI_IP4_CONFIG_PROTOCOL {
  EFI_IP4_CONFIG_START Start;
  EFI_IP4_CONFIG_STOP Stop;
  EFI_IP4_CONFIG_GET_DATA GetData;
};

enum EFI_IP4_CONFIG2_DATA_TYPE : UINT32 {
  Ip4Config2DataTypeInterfaceInfo = 0,
  Ip4Config2DataTypePolicy = 1,
  Ip4Config2DataTypeManualAddress = 2,
  Ip4Config2DataTypeGateway = 3,
  Ip4Config2DataTypeDnsServer = 4,
  Ip4Config2DataTypeMaximum,
};

#define EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE 32

struct EFI_IP4_CONFIG2_INTERFACE_INFO {
  CHAR16 Name[EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE];
  UINT8 IfType;
  UINT32 HwAddressSize;
  EFI_MAC_ADDRESS HwAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 RouteTableSize;
  EFI_IP4_ROUTE_TABLE *RouteTable;
};
static_assert(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, HwAddressSize) == 68);
static_assert(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, RouteTable) == 120);

enum EFI_IP4_CONFIG2_POLICY : UINT32 {
  Ip4Config2PolicyStatic = 0,
  Ip4Config2PolicyDhcp = 1,
  Ip4Config2PolicyMax,
};

struct EFI_IP4_CONFIG2_MANUAL_ADDRESS {
  EFI_IPv4_ADDRESS Address;
  EFI_IPv4_ADDRESS SubnetMask;
};

typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_SET_DATA)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                     EFI_IP4_CONFIG2_DATA_TYPE DataType, UINTN DataSize,
                                                     VOID *Data);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_GET_DATA)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                     EFI_IP4_CONFIG2_DATA_TYPE DataType, UINTN *DataSize,
                                                     VOID *Data);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_REGISTER_NOTIFY)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                            EFI_IP4_CONFIG2_DATA_TYPE DataType, EFI_EVENT Event);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_UNREGISTER_NOTIFY)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                              EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                              EFI_EVENT Event);

struct EFI_IP4_CONFIG2_PROTOCOL {
  EFI_IP4_CONFIG2_SET_DATA SetData;
  EFI_IP4_CONFIG2_GET_DATA GetData;
  EFI_IP4_CONFIG2_REGISTER_NOTIFY RegisterDataNotify;
  EFI_IP4_CONFIG2_UNREGISTER_NOTIFY UnregisterDataNotify;
};

inline EFI_GUID gEfiIp4ConfigProtocolGuid = EFI_IP4_CONFIG_PROTOCOL_GUID;
inline EFI_GUID gEfiIp4Config2ProtocolGuid = EFI_IP4_CONFIG2_PROTOCOL_GUID;
