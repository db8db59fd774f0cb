// Memory and file streams; the file port is a small one over the host's files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gui/gfx/SkImageDecoder.h"
#include "gui/gfx/SkStream.h"
#include "tests/gui/gfx/GfxTestSupport.h"

namespace {

// The port hands this record back to its callbacks as Context, which lets a test count calls and
// force a rewind to fail without global state.
struct PortLog {
  int Opens = 0, Closes = 0;
  bool RefuseRewind = false;
};

void *PortOpen(void *Context, const char *Path) {
  // The attempt is counted before fopen() runs, so a path that cannot be opened raises Opens as
  // well.
  static_cast<PortLog *>(Context)->Opens++;
  return std::fopen(Path, "rb");
}
size_t PortRead(void *, void *File, void *Buffer, size_t Size) {
  return std::fread(Buffer, 1, Size, static_cast<std::FILE *>(File));
}
bool PortSkip(void *, void *File, uint64_t Count) {
  return std::fseek(static_cast<std::FILE *>(File), static_cast<long>(Count), SEEK_CUR) == 0;
}
bool PortRewind(void *Context, void *File) {
  if (static_cast<PortLog *>(Context)->RefuseRewind) return false;
  return std::fseek(static_cast<std::FILE *>(File), 0, SEEK_SET) == 0;
}
// Measuring has to move the file position to the end, so the old position is saved and restored.
// Otherwise a read after a length query would start at the end of the file.
uint64_t PortSize(void *, void *File) {
  std::FILE *F = static_cast<std::FILE *>(File);
  long Here = std::ftell(F);
  std::fseek(F, 0, SEEK_END);
  long End = std::ftell(F);
  std::fseek(F, Here, SEEK_SET);
  return static_cast<uint64_t>(End);
}
void PortClose(void *Context, void *File) {
  static_cast<PortLog *>(Context)->Closes++;
  std::fclose(static_cast<std::FILE *>(File));
}

TEST(SkMemoryStream, ReadsSkipsMeasuresAndRewinds) {
  const char Data[] = "0123456789";
  SkMemoryStream *Stream = SkMemoryStream::Create(Data, 10);
  ASSERT_NE(Stream, nullptr);
  EXPECT_EQ(Stream->getMemoryBase(), Data);  // Not copied.
  EXPECT_EQ(Stream->getLength(), 10u);
  char Buffer[8] = {};
  EXPECT_EQ(Stream->read(Buffer, 3), 3u);
  EXPECT_EQ(std::string(Buffer, 3), "012");
  EXPECT_EQ(Stream->skip(4), 4u);
  // Three bytes read and four skipped put the position at 7 of 10, so a request for eight is cut
  // to the remaining three.
  EXPECT_EQ(Stream->read(Buffer, 8), 3u);  // Only three are left.
  EXPECT_EQ(std::string(Buffer, 3), "789");
  EXPECT_EQ(Stream->read(Buffer, 1), 0u);
  // At the end, skip() reports the bytes it really passed, which is none, and not the five asked
  // for.
  EXPECT_EQ(Stream->skip(5), 0u);
  EXPECT_TRUE(Stream->rewind());
  EXPECT_EQ(Stream->read(Buffer, 1), 1u);
  EXPECT_EQ(Buffer[0], '0');
  // The last argument asks for a copy. The new length of 4 replaces the old 10.
  Stream->setMemory(Data, 4, true);
  EXPECT_NE(Stream->getMemoryBase(), Data);  // A copy in pool, freed with the stream.
  EXPECT_EQ(Stream->getLength(), 4u);
  Stream->unref();
}

TEST(SkFILEStream, ReadsThroughTheFilePort) {
  PortLog Log;
  const SK_FILE_PORT Port = {PortOpen, PortRead, PortSkip, PortRewind, PortSize, PortClose, &Log};
  std::string Path = std::string(FW_GFX_IMAGE_DIR) + "/bmp24.bmp";
  std::vector<uint8_t> Bytes = gfxtest::ReadFile(Path);
  ASSERT_FALSE(Bytes.empty());

  // Create() returns an object even when no file could be opened, so callers must ask isValid()
  // and still release the object.
  SkFILEStream *NoPort = SkFILEStream::Create(Path.c_str());  // No port yet: no file.
  ASSERT_NE(NoPort, nullptr);
  EXPECT_FALSE(NoPort->isValid());
  NoPort->unref();

  SkSetFilePort(&Port);
  SkFILEStream *Missing = SkFILEStream::Create("/nonexistent/file.png");
  ASSERT_NE(Missing, nullptr);
  EXPECT_FALSE(Missing->isValid());
  uint8_t Buffer[16];
  // An invalid stream answers its calls with zero or false instead of passing a null file to the
  // port.
  EXPECT_EQ(Missing->read(Buffer, sizeof(Buffer)), 0u);
  EXPECT_EQ(Missing->getLength(), 0u);
  EXPECT_FALSE(Missing->rewind());
  Missing->unref();

  SkFILEStream *Stream = SkFILEStream::Create(Path.c_str());
  ASSERT_TRUE(Stream->isValid());
  EXPECT_EQ(Stream->getLength(), Bytes.size());
  EXPECT_EQ(Stream->skip(2), 2u);
  EXPECT_EQ(Stream->read(Buffer, 4), 4u);
  // Two bytes were skipped, so the first byte read is the one at index 2 of the reference copy.
  EXPECT_EQ(Buffer[0], Bytes[2]);
  // The position is now 6. The decoder has to see the file from its header, so the stream goes
  // back to the start first.
  ASSERT_TRUE(Stream->rewind());
  SkBitmap Bitmap;
  EXPECT_TRUE(SkImageDecoder::DecodeStream(Stream, &Bitmap, SkBitmap::kARGB_8888_Config,
                                           SkImageDecoder::kDecodePixels_Mode));
  EXPECT_EQ(Bitmap.width(), 9);

  // A file that cannot go back is closed and forgotten.
  Log.RefuseRewind = true;
  // The failed rewind closes the file at once. The unref() below must not close it a second time,
  // or the counts at the end would not match.
  EXPECT_FALSE(Stream->rewind());
  EXPECT_FALSE(Stream->isValid());
  EXPECT_EQ(Stream->read(Buffer, 4), 0u);
  Stream->unref();
  // Two opens were counted, the missing file and the bitmap, against one close. The stream made
  // before the port was set counts in neither.
  EXPECT_EQ(Log.Opens, Log.Closes + 1);  // The missing file never opened.
}

TEST(SkReadWholeStream, RefusesOverLongAndEmptyStreams) {
  const uint8_t Data[5] = {1, 2, 3, 4, 5};
  SkMemoryStream *Stream = SkMemoryStream::Create(Data, 5);
  uint8_t *Copy = nullptr;
  size_t Size = 0;
  // The limit of 4 is below the stream's 5 bytes, so nothing is handed out and Copy stays null.
  // The refusal must also leave the stream fit for the full read that follows.
  EXPECT_FALSE(SkReadWholeStream(Stream, 4, &Copy, &Size));
  EXPECT_EQ(Copy, nullptr);
  ASSERT_TRUE(SkReadWholeStream(Stream, 5, &Copy, &Size));
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Copy[4], 5);
  // The caller owns the returned buffer and gives it back with FreePool().
  FreePool(Copy);
  Stream->setMemory(nullptr, 0);
  EXPECT_FALSE(SkReadWholeStream(Stream, 5, &Copy, &Size));
  Stream->unref();
}

}  // namespace
