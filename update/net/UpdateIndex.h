// The online update's steps over an HTTP session: the update index, the archive download, its
// unpacking (raw deflate) with the CRC-32 check, and the copy to USB drives.
#pragma once

#include "update/net/Http.h"

// The largest unpacked image taken from an archive.
#define UPDATE_MAX_IMAGE_SIZE (64U * 1024U * 1024U)

/**
  Parses up to UPDATE_INDEX_MAX_RECORDS records of "<version>", "<release-date>" and "<path>"
  lines from Text (Length bytes; it need not be terminated). Record 0 then holds the highest
  version with that record's own path and name.

  @param Records  Out: the number of records read.

  @retval EFI_SUCCESS           At least one record was read; the session owns the records.
  @retval EFI_NOT_FOUND         The index holds no record.
  @retval EFI_OUT_OF_RESOURCES  No room for the records.
**/
EFI_STATUS AnalyzeIdx(HTTP_SESSION *Session, const CHAR8 *Text, UINTN Length, UINTN *Records);

/**
  Unpacks the single member of the session's archive (a ZIP local header, then deflate data)
  into Rom and RomSize, and checks its CRC-32. Every size is checked against the archive.

  @retval EFI_SUCCESS           Rom holds the member; outFileName and gStg2BackupFileNames1 its name.
  @retval EFI_CRC_ERROR         The unpacked bytes do not have the header's CRC-32.
  @retval EFI_UNSUPPORTED       Not a deflated member with its sizes in the local header.
  @retval EFI_VOLUME_CORRUPTED  The sizes or the deflate data do not fit the archive.
**/
EFI_STATUS UnzipRom(HTTP_SESSION *Session);

/**
  Writes the unpacked image (Unpacked set) or the archive to every USB drive's file system under
  gStg2BackupFileNames1, replacing a file of that name.
**/
EFI_STATUS CopyFileToUSB(HTTP_SESSION *Session, UINT8 Unpacked);

/** Makes an archive member's name a safe file name at the root of a drive ("\NAME"). **/
VOID MakeBackupFileName(const CHAR8 *Member, UINTN Length, CHAR16 *Out, UINTN OutChars);

/** Back to "\Download.zip". **/
VOID ResetUpdateIndexState(VOID);
