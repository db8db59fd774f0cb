// Everything a module of this driver needs to talk to UEFI: base types and the service tables.
#pragma once

#include "platform/Uefi/UefiBaseType.h"
#include "platform/Uefi/UefiSpec.h"
