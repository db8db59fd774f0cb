// The debug trace over the status-code service.
#include "platform/Library/DebugTrace.h"

#include <cstdarg>

#include "platform/Library/PrintLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/StatusCode.h"

// Turns a format call into one status-code report: it finds the status-code protocol, formats the
// text behind a string-data header and passes that header on. The protocol is looked up on each
// call, and a failed lookup drops the line silently.
VOID DebugTrace(const CHAR8 *Format, ...) {
  if (gBS == nullptr || Format == nullptr) {
    return;
  }
  EFI_STATUS_CODE_PROTOCOL *StatusCode = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&StatusCode))) ||
      StatusCode == nullptr) {
    return;
  }
  struct {
    EFI_STATUS_CODE_STRING_DATA Header;
    CHAR8 Text[DEBUG_TRACE_LINE_MAX];
  } Report = {};
  va_list Marker;
  va_start(Marker, Format);
  AsciiFormatStringV(Report.Text, DEBUG_TRACE_LINE_MAX, Format, Marker);
  va_end(Marker);
  Report.Header.DataHeader.HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
  // Counts the bytes after the leading data header, with the full Text buffer however short the
  // line is.
  Report.Header.DataHeader.Size = static_cast<UINT16>(sizeof(Report) - sizeof(EFI_STATUS_CODE_DATA));
  Report.Header.DataHeader.Type = gEfiStatusCodeDataTypeStringGuid;
  Report.Header.StringType = EfiStringAscii;
  // Points into this stack frame, so the text is gone once the function returns.
  Report.Header.String.Ascii = Report.Text;
  (void)StatusCode->ReportStatusCode(EFI_DEBUG_CODE, 0, 0, nullptr, &Report.Header.DataHeader);
}
