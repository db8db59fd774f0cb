// The debug trace: formatted ASCII lines reported through the platform's status-code service as
// debug reports with string data. Network code writes every step here; never a secret.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

// Longest line reported; a longer one is cut.
#define DEBUG_TRACE_LINE_MAX 256

/**
  Formats a line (AsciiFormatString's language) and reports it. Nothing happens when the platform
  has no status-code service.
**/
VOID DebugTrace(const CHAR8 *Format, ...);
