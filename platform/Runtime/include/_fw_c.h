/* Shared by the C runtime's headers of the UEFI build: C linkage for C++ callers. */
#ifndef FW_C_RUNTIME_COMMON_H
#define FW_C_RUNTIME_COMMON_H
#ifdef __cplusplus
#define FW_C_BEGIN extern "C" {
#define FW_C_END }
#else
#define FW_C_BEGIN
#define FW_C_END
#endif
#endif
