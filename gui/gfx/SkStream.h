// Read streams over memory and over files. Files are reached through a file port that the
// platform layer supplies (on the firmware, the path-based file layer), so this code opens no
// file itself.
#pragma once

#include "gui/gfx/SkTypes.h"

class SkStream : public SkRefCnt {
 public:
  /**
    Reads, skips or measures.

    - Buffer non-null: reads up to Size bytes and answers how many came.
    - Buffer null, Size > 0: skips up to Size bytes and answers how many were skipped.
    - Buffer null, Size 0: answers the stream's total length.
  **/
  virtual size_t read(void *Buffer, size_t Size) = 0;
  // Back to the start; false when the stream cannot go back.
  [[nodiscard]] virtual bool rewind() = 0;
  // The whole content when it is in memory, else null.
  virtual const void *getMemoryBase() { return nullptr; }

  size_t getLength() { return read(nullptr, 0); }
  size_t skip(size_t Size) { return Size == 0 ? 0 : read(nullptr, Size); }
};

class SkMemoryStream : public SkStream {
 public:
  /**
    A stream over Length bytes at Data.

    @param CopyData  false: the caller keeps Data alive for the stream's life; true: the bytes are
                     copied into pool (an empty stream when that fails).
  **/
  static SkMemoryStream *Create(const void *Data, size_t Length, bool CopyData = false);
  ~SkMemoryStream() override;

  size_t read(void *Buffer, size_t Size) override;
  [[nodiscard]] bool rewind() override;
  const void *getMemoryBase() override { return fData; }
  // The stream now reads Data (same ownership rule as Create) from its start.
  void setMemory(const void *Data, size_t Length, bool CopyData = false);

 private:
  SkMemoryStream() = default;
  template <typename T, typename... Args>
  friend T *PoolNew(Args &&...);
  void freeData();

  const uint8_t *fData = nullptr;
  size_t fLength = 0;
  size_t fOffset = 0;
  void *fOwned = nullptr;
};

// What a file stream needs from the platform. Every function may be called only with a handle
// that Open gave and Close has not yet taken.
struct SK_FILE_PORT {
  // Opens a file for reading; null when there is none.
  void *(*Open)(void *Context, const char *Path);
  // Reads up to Size bytes at the current position; the bytes read.
  size_t (*Read)(void *Context, void *File, void *Buffer, size_t Size);
  // Moves the position forward by Count bytes; false when that passes the end or fails.
  bool (*Skip)(void *Context, void *File, uint64_t Count);
  // Back to the start; false when the file cannot go back.
  bool (*Rewind)(void *Context, void *File);
  // The file's length in bytes.
  uint64_t (*Size)(void *Context, void *File);
  void (*Close)(void *Context, void *File);
  void *Context;
};

// Sets the port that file streams use (null: file streams open nothing).
void SkSetFilePort(const SK_FILE_PORT *Port);
const SK_FILE_PORT *SkGetFilePort();

class SkFILEStream : public SkStream {
 public:
  // A stream on the file at Path. The stream always exists (null only when the pool is
  // exhausted); when the file did not open, isValid() is false, reads answer 0 and rewind false.
  static SkFILEStream *Create(const char *Path);
  ~SkFILEStream() override;

  bool isValid() const { return fFile != nullptr; }
  size_t read(void *Buffer, size_t Size) override;
  [[nodiscard]] bool rewind() override;

 private:
  SkFILEStream() = default;
  template <typename T, typename... Args>
  friend T *PoolNew(Args &&...);
  void close();

  const SK_FILE_PORT *fPort = nullptr;
  void *fFile = nullptr;
};

/**
  Reads the whole stream from its current position into one pool block.

  @param Stream   The stream.
  @param MaxSize  The longest content accepted.
  @param Data     Receives the block (free with FreePool), null on failure.
  @param Size     Receives the bytes read.

  @return false when the stream is longer than MaxSize, empty, or the pool is exhausted.
**/
[[nodiscard]] bool SkReadWholeStream(SkStream *Stream, size_t MaxSize, uint8_t **Data,
                                     size_t *Size);
