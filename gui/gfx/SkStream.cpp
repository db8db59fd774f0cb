// Memory and file streams.
#include "gui/gfx/SkStream.h"

#include "platform/Library/MemoryLib.h"

namespace {
// Only the pointer is kept, so the port must outlive every stream opened through it.
const SK_FILE_PORT *sFilePort = nullptr;
}

void SkSetFilePort(const SK_FILE_PORT *Port) { sFilePort = Port; }
const SK_FILE_PORT *SkGetFilePort() { return sFilePort; }

SkMemoryStream *SkMemoryStream::Create(const void *Data, size_t Length, bool CopyData) {
  SkMemoryStream *Stream = PoolNew<SkMemoryStream>();
  if (Stream != nullptr) Stream->setMemory(Data, Length, CopyData);
  return Stream;
}

SkMemoryStream::~SkMemoryStream() { freeData(); }

void SkMemoryStream::freeData() {
  FreePoolAndClear(&fOwned);
  fData = nullptr;
  fLength = 0;
  fOffset = 0;
}

void SkMemoryStream::setMemory(const void *Data, size_t Length, bool CopyData) {
  // Frees the old copy before the new bytes are read, so Data must not point into memory this
  // stream owns.
  freeData();
  if (Data == nullptr || Length == 0) return;
  if (CopyData) {
    fOwned = AllocateCopyPool(Length, Data);
    if (fOwned == nullptr) return;
    Data = fOwned;
  }
  fData = static_cast<const uint8_t *>(Data);
  fLength = Length;
}

size_t SkMemoryStream::read(void *Buffer, size_t Size) {
  if (Buffer == nullptr && Size == 0) return fLength;
  // fOffset never passes fLength, so this cannot wrap. With length 10 and offset 8, a request for
  // 5 gives 2.
  size_t Left = fLength - fOffset;
  if (Size > Left) Size = Left;
  if (Buffer != nullptr) CopyMem(Buffer, fData + fOffset, Size);
  fOffset += Size;
  return Size;
}

bool SkMemoryStream::rewind() {
  fOffset = 0;
  return true;
}

SkFILEStream *SkFILEStream::Create(const char *Path) {
  SkFILEStream *Stream = PoolNew<SkFILEStream>();
  if (Stream == nullptr) return nullptr;
  if (sFilePort != nullptr && Path != nullptr) {
    // The stream keeps the port that opened its file, so a later SkSetFilePort cannot send its
    // handle to another port.
    Stream->fPort = sFilePort;
    Stream->fFile = sFilePort->Open(sFilePort->Context, Path);
  }
  return Stream;
}

SkFILEStream::~SkFILEStream() { close(); }

void SkFILEStream::close() {
  if (fFile != nullptr) fPort->Close(fPort->Context, fFile);
  fFile = nullptr;
}

size_t SkFILEStream::read(void *Buffer, size_t Size) {
  if (fFile == nullptr) return 0;
  if (Buffer == nullptr && Size == 0) {
    uint64_t Length = fPort->Size(fPort->Context, fFile);
    return Length > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(Length);
  }
  if (Buffer == nullptr) {
    // All or nothing: a skip the port refuses answers 0, while a memory stream skips whatever is
    // left.
    return fPort->Skip(fPort->Context, fFile, Size) ? Size : 0;
  }
  size_t Got = fPort->Read(fPort->Context, fFile, Buffer, Size);
  // Capped so that a port reporting too much cannot push the total in SkReadWholeStream past its
  // buffer.
  return Got > Size ? Size : Got;
}

bool SkFILEStream::rewind() {
  if (fFile == nullptr) return false;
  if (fPort->Rewind(fPort->Context, fFile)) return true;
  // Gives up the file, whose position is now uncertain; from here isValid() is false and reads
  // answer 0.
  close();
  return false;
}

bool SkReadWholeStream(SkStream *Stream, size_t MaxSize, uint8_t **Data, size_t *Size) {
  *Data = nullptr;
  *Size = 0;
  if (Stream == nullptr) return false;
  // The length is a hint only: a stream may end early, and one that claims more than the limit
  // is refused before anything is allocated.
  size_t Length = Stream->getLength();
  if (Length == 0 || Length > MaxSize) return false;
  uint8_t *Buffer = static_cast<uint8_t *>(AllocatePool(Length));
  if (Buffer == nullptr) return false;
  size_t Total = 0;
  while (Total < Length) {
    size_t Got = Stream->read(Buffer + Total, Length - Total);
    // An early end still succeeds if anything came: 100 bytes announced and 60 delivered gives
    // true with Size 60.
    if (Got == 0) break;
    Total += Got;
  }
  if (Total == 0) {
    FreePool(Buffer);
    return false;
  }
  *Data = Buffer;
  *Size = Total;
  return true;
}
