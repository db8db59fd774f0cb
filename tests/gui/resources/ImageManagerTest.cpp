// The image manager: each source decodes once and is answered from its cache, failures give the
// placeholder and are retried, provider ids pick the provider's entry and index, images are
// keyed by GUID and id together, and registered pixels replace a key's pixels in place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "host/fv/HostFirmwareVolume.h"
#include "host/storage/HostStorage.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/ImageProvider.h"
#include "tests/gui/resources/ResourcesTestSupport.h"
#include "tools/fv/FvBuilder.h"

namespace {

using namespace restest;
namespace fs = std::filesystem;

// A 24-bit BMP of Width x Height in one colour.
std::vector<uint8_t> Bmp(int Width, int Height, uint8_t Red, uint8_t Green, uint8_t Blue) {
  // A BMP row is padded to a multiple of four bytes: width 3 gives (9 + 3) & ~3 = 12, width 5
  // gives (15 + 3) & ~3 = 16.
  int RowBytes = (Width * 3 + 3) & ~3;
  uint32_t PixelBytes = static_cast<uint32_t>(RowBytes * Height);
  // 54 is the 14-byte file header plus the 40-byte info header. The zero fill matters: it supplies
  // the header fields not set below, among them "no compression", and the row padding.
  std::vector<uint8_t> Out(54 + PixelBytes, 0);
  // BMP header fields are little-endian, so the value is written byte by byte, lowest first,
  // whatever the host's own order.
  auto Put32 = [&](size_t At, uint32_t Value) {
    for (int Byte = 0; Byte < 4; Byte++) Out[At + Byte] = static_cast<uint8_t>(Value >> (8 * Byte));
  };
  Out[0] = 'B';
  Out[1] = 'M';
  Put32(2, static_cast<uint32_t>(Out.size()));
  Put32(10, 54);
  Put32(14, 40);
  Put32(18, static_cast<uint32_t>(Width));
  // A positive height means the rows are stored bottom up. With one colour throughout, the loop
  // below need not turn them round.
  Put32(22, static_cast<uint32_t>(Height));
  // Planes and bits per pixel are 16-bit fields; setting the low byte is enough because the high
  // byte is already zero.
  Out[26] = 1;
  Out[28] = 24;
  Put32(34, PixelBytes);
  for (int Y = 0; Y < Height; Y++) {
    for (int X = 0; X < Width; X++) {
      uint8_t *Pixel = &Out[54 + Y * RowBytes + X * 3];
      // 24-bit BMP pixels are stored blue first, the reverse of the parameter order.
      Pixel[0] = Blue;
      Pixel[1] = Green;
      Pixel[2] = Red;
    }
  }
  return Out;
}

// A temporary folder attached as a USB drive. Files can be put in or removed after attaching, and
// the tests rely on that to make a file appear or vanish between two loads.
class Drive {
 public:
  Drive() {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char Pattern[] = "/tmp/fwimages-XXXXXX";
    mPath = mkdtemp(Pattern);
    mHandle = host::AttachUsbFolder(mPath);
    EXPECT_NE(mHandle, nullptr);
  }
  ~Drive() {
    // The overload with an error code does not throw on a file-system error; an exception leaving
    // a destructor would end the whole test program.
    std::error_code Error;
    fs::remove_all(mPath, Error);
  }
  void Put(const std::string &Name, const std::vector<uint8_t> &Data) { WriteFile(mPath + "/" + Name, Data); }
  void Remove(const std::string &Name) { fs::remove(mPath + "/" + Name); }

 private:
  std::string mPath;
  EFI_HANDLE mHandle = nullptr;
};

TEST(ImageByPath, DecodesOnceAndAnswersTheSameBitmap) {
  Drive Stick;
  Stick.Put("logo.jpg", ReadFile(JpegPath("cjpeg-tiny-420.jpg")));
  // The fallback is passed as the address of a pointer, so a valid address can still lead to a
  // null picture, as it does here.
  SkBitmap **Placeholder = GetPlaceholderImage();
  ASSERT_NE(Placeholder, nullptr);
  EXPECT_EQ(*Placeholder, nullptr);  // No invalid.png on any drive.
  SkBitmap *First = LoadImageByPath(Placeholder, "file://logo.jpg");
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(First->width(), 17);
  EXPECT_EQ(First->height(), 9);
  EXPECT_EQ(First->config(), SkBitmap::kARGB_8888_Config);
  // With the file gone a second read cannot succeed, so the same pointer below can come only from
  // memory.
  Stick.Remove("logo.jpg");
  EXPECT_EQ(LoadImageByPath(Placeholder, "file://logo.jpg"), First);  // From the cache.
  EXPECT_EQ(GetPlaceholderImage(), Placeholder);
}

TEST(ImageByPath, FailuresAnswerThePlaceholderAndAreRetried) {
  Drive Stick;
  // BMP bytes under a .png name: the decoder has to go by the content, and the width of 3 below
  // shows that it did.
  Stick.Put("invalid.png", Bmp(3, 2, 255, 0, 255));
  SkBitmap **Placeholder = GetPlaceholderImage();
  ASSERT_NE(Placeholder, nullptr);
  ASSERT_NE(*Placeholder, nullptr);
  EXPECT_EQ((*Placeholder)->width(), 3);
  // Asked for before the file exists. This failure must not be remembered, because the same path
  // has to load further down.
  EXPECT_EQ(LoadImageByPath(Placeholder, "file://later.bmp"), *Placeholder);
  // The first three bytes are those of a JPEG, but the data ends inside the first segment's length
  // field, so decoding starts and then fails.
  Stick.Put("broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00});
  EXPECT_EQ(LoadImageByPath(Placeholder, "file://broken.jpg"), *Placeholder);
  EXPECT_EQ(LoadImageByPath(Placeholder, "file://broken.jpg"), *Placeholder);
  Stick.Put("later.bmp", Bmp(5, 4, 0, 128, 0));
  SkBitmap *Later = LoadImageByPath(Placeholder, "file://later.bmp");
  ASSERT_NE(Later, *Placeholder);
  EXPECT_EQ(Later->width(), 5);
  // Alpha FF, red 00, green 128 = 0x80, blue 00: the colour given to Bmp, opaque although the file
  // has no alpha.
  EXPECT_EQ(Later->getColor(2, 2), 0xFF008000u);
  // Longer than a key holds: refused, every time, even when the file is there.
  std::string Long = "file://" + std::string(249, 'a');
  ASSERT_EQ(Long.size(), 256u);
  EXPECT_EQ(LoadImageByPath(Placeholder, Long.c_str()), *Placeholder);
  EXPECT_EQ(LoadImageByPath(Placeholder, nullptr), *Placeholder);
  // A null fallback is allowed, and a failed load then gives null.
  EXPECT_EQ(LoadImageByPath(nullptr, "file://missing.bmp"), nullptr);
}

// A provider that records its calls and serves BMPs whose width tells which call made them.
struct ProviderCall {
  int entry;  // 18 or 20.
  // Held by value, so the record stays valid after the caller's GUID is gone.
  EFI_GUID guid;
  UINT16 id;
  UINTN set;
  INT64 index;
};
std::vector<ProviderCall> sCalls;
// The widths equal the entry numbers in ProviderCall, so a bitmap's width alone tells which
// provider function supplied it.
std::vector<uint8_t> sImage18 = Bmp(18, 1, 1, 2, 3);
std::vector<uint8_t> sImage20 = Bmp(20, 1, 1, 2, 3);
// Returned by both provider functions. They fill in data and size even when this is an error, so a
// caller has to go by the status.
EFI_STATUS sProviderStatus = EFI_SUCCESS;

EFI_STATUS EFIAPI ProviderGetImage(const EFI_GUID *Guid, UINT16 Id, VOID **Data, UINTN *Size) {
  // This entry takes no set or index, so both are recorded as 0.
  sCalls.push_back({18, *Guid, Id, 0, 0});
  *Data = sImage18.data();
  *Size = sImage18.size();
  return sProviderStatus;
}

EFI_STATUS EFIAPI ProviderGetIndexedImage(const EFI_GUID *Guid, UINT16 Id, UINTN Set, INT64 Index, VOID **Data,
                                          UINTN *Size) {
  sCalls.push_back({20, *Guid, Id, Set, Index});
  *Data = sImage20.data();
  *Size = sImage20.size();
  return sProviderStatus;
}

// Each test starts with an empty call record, a provider that succeeds, and the protocol installed
// on a handle of its own.
class Provider : public ::testing::Test {
 protected:
  void SetUp() override {
    sCalls.clear();
    sProviderStatus = EFI_SUCCESS;
    mProtocol.GetImage = ProviderGetImage;
    mProtocol.GetIndexedImage = ProviderGetIndexedImage;
    // mHandle is null here, which makes the boot service create a new handle and store it for the
    // later uninstall.
    ASSERT_EQ(gBS->InstallProtocolInterface(&mHandle, &gImageProviderProtocolGuid, EFI_NATIVE_INTERFACE, &mProtocol),
              EFI_SUCCESS);
  }
  IMAGE_PROVIDER_PROTOCOL mProtocol = {};
  EFI_HANDLE mHandle = nullptr;
  EFI_GUID mG1 = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Differs from mG1 in the first field only, so a key that left that field out would mix up the
  // two images.
  EFI_GUID mG2 = {0x99999999, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
};

TEST_F(Provider, IdsChooseTheEntryAndTheIndex) {
  // The table covers both ends of each run and the ids just outside. 2384 gives -1, then 2385 to
  // 2414 count from 0 to 29 (2400 - 2385 = 15), and 2415 to 2444 count from 0 to 29 again. 2383
  // and 2445 already go to the other entry.
  struct Case {
    UINT16 id;
    int entry;
    INT64 index;
  } Cases[] = {{2384, 20, -1}, {2385, 20, 0}, {2400, 20, 15}, {2414, 20, 29}, {2415, 20, 0},
               {2430, 20, 15}, {2444, 20, 29}, {2383, 18, 0},  {2445, 18, 0},  {2500, 18, 0}, {7, 18, 0}};
  SkBitmap **Placeholder = GetPlaceholderImage();
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.id);
    // Cleared in each round, so the count of one below speaks for this id alone.
    sCalls.clear();
    SkBitmap *Bitmap = LoadImageByGuidAndId(Placeholder, &mG1, Each.id);
    ASSERT_NE(Bitmap, nullptr);
    EXPECT_EQ(Bitmap->width(), Each.entry);
    ASSERT_EQ(sCalls.size(), 1u);
    EXPECT_EQ(sCalls[0].entry, Each.entry);
    EXPECT_EQ(sCalls[0].id, Each.id);
    EXPECT_EQ(std::memcmp(&sCalls[0].guid, &mG1, sizeof(EFI_GUID)), 0);
    if (Each.entry == 20) {
      // The set is 28 for both runs of ids, so 2385 and 2415 reach the provider with equal set and
      // index and differ only in the id.
      EXPECT_EQ(sCalls[0].set, 28u);
      EXPECT_EQ(sCalls[0].index, Each.index);
    }
  }
}

// One id under two GUIDs names two images; each is fetched once.
TEST_F(Provider, ImagesAreKeyedByGuidAndId) {
  SkBitmap **Placeholder = GetPlaceholderImage();
  SkBitmap *First = LoadImageByGuidAndId(Placeholder, &mG1, 5);
  SkBitmap *Second = LoadImageByGuidAndId(Placeholder, &mG2, 5);
  ASSERT_NE(First, nullptr);
  ASSERT_NE(Second, nullptr);
  EXPECT_NE(First, Second);
  EXPECT_EQ(LoadImageByGuidAndId(Placeholder, &mG1, 5), First);
  EXPECT_EQ(LoadImageByGuidAndId(Placeholder, &mG2, 5), Second);
  // Four loads but two calls: the repeated loads did not reach the provider.
  EXPECT_EQ(sCalls.size(), 2u);
  EXPECT_EQ(std::memcmp(&sCalls[1].guid, &mG2, sizeof(EFI_GUID)), 0);
}

TEST_F(Provider, FailuresAndMissingProviderGiveTheFallback) {
  SkBitmap **Placeholder = GetPlaceholderImage();
  SkBitmap Marker;
  // A local bitmap as fallback can be told apart from null and from anything the provider serves.
  SkBitmap *MarkerPointer = &Marker;
  sProviderStatus = EFI_NOT_FOUND;
  EXPECT_EQ(LoadImageByGuidAndId(&MarkerPointer, &mG1, 9), &Marker);
  sProviderStatus = EFI_SUCCESS;
  EXPECT_NE(LoadImageByGuidAndId(&MarkerPointer, &mG1, 9), &Marker);  // Retried, now served.
  // The GUID is checked even though id 9 is by now cached under mG1.
  EXPECT_EQ(LoadImageByGuidAndId(&MarkerPointer, nullptr, 9), &Marker);
  ASSERT_EQ(gBS->UninstallProtocolInterface(mHandle, &gImageProviderProtocolGuid, &mProtocol), EFI_SUCCESS);
  // Id 10 has not been loaded before, so no cached image can hide that the provider is gone.
  EXPECT_EQ(LoadImageByGuidAndId(&MarkerPointer, &mG1, 10), &Marker);
  // This function takes no fallback, so failure is a plain null.
  EXPECT_EQ(LoadImageFromProvider(&mG1, 11), nullptr);
  (void)Placeholder;
}

// Id 0 reads the raw section of the firmware file named by the GUID, once.
TEST(ImageByGuid, FirmwareFileRawSection) {
  tools::fv::Manifest Manifest;
  std::string Error;
  std::vector<uint8_t> Image;
  ASSERT_TRUE(tools::fv::ParseManifest(R"(volume {
      file 5D1E3B3A-0B3C-4E5A-9B21-6A4F3C2D1E0F FREEFORM { raw @cjpeg-block-444.jpg ui "Badge" }
    })",
                                       FW_JPEG_IMAGE_DIR, &Manifest, &Error))
      << Error;
  ASSERT_TRUE(tools::fv::BuildManifest(Manifest, &Image, &Error)) << Error;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(host::fv::InstallFirmwareVolume(Image.data(), Image.size(), &Handle), EFI_SUCCESS);
  EFI_GUID Badge = {0x5D1E3B3A, 0x0B3C, 0x4E5A, {0x9B, 0x21, 0x6A, 0x4F, 0x3C, 0x2D, 0x1E, 0x0F}};
  // Only the last byte differs from Badge, so the cached Badge image must not answer for it.
  EFI_GUID Missing = {0x5D1E3B3A, 0x0B3C, 0x4E5A, {0x9B, 0x21, 0x6A, 0x4F, 0x3C, 0x2D, 0x1E, 0x00}};
  SkBitmap **Placeholder = GetPlaceholderImage();
  SkBitmap *Bitmap = LoadImageByGuidAndId(Placeholder, &Badge, 0);
  ASSERT_NE(Bitmap, nullptr);
  EXPECT_EQ(Bitmap->width(), 16);
  // The volume goes away before the second load, which leaves the cache as the only source.
  ASSERT_EQ(host::fv::UninstallFirmwareVolume(Handle), EFI_SUCCESS);
  EXPECT_EQ(LoadImageByGuidAndId(Placeholder, &Badge, 0), Bitmap);  // Cached.
  EXPECT_EQ(LoadImageByGuidAndId(Placeholder, &Missing, 0), *Placeholder);
}

TEST(RegisteredPixels, ReplaceTheKeysPixelsInPlace) {
  // The initialiser is shorter than the array, so the other nine bytes are zero; all 16 form the
  // key.
  const UINT8 Key[16] = {'c', 'o', 'n', 's', 'o', 'l', 'e'};
  SkBitmap **Placeholder = GetPlaceholderImage();
  std::vector<uint32_t> Red(16, 0xFFFF0000u);
  SkBitmap *Bitmap = RegisterImageFromPixels(Placeholder, Red.data(), Red.size() * 4, 4, 4, Key);
  ASSERT_NE(Bitmap, nullptr);
  EXPECT_EQ(Bitmap->width(), 4);
  EXPECT_EQ(Bitmap->height(), 4);
  EXPECT_EQ(Bitmap->getColor(3, 3), 0xFFFF0000u);
  SkBitmap Copy = *Bitmap;  // A user's copy shares the old pixels.
  std::vector<uint32_t> Blue(6, 0xFF0000FFu);
  // Same key, new size: 3 x 2 pixels are 6 * 4 = 24 bytes. The pointer must not change, so whoever
  // holds it sees the new picture.
  EXPECT_EQ(RegisterImageFromPixels(Placeholder, Blue.data(), Blue.size() * 4, 3, 2, Key), Bitmap);
  EXPECT_EQ(Bitmap->width(), 3);
  EXPECT_EQ(Bitmap->getColor(2, 1), 0xFF0000FFu);
  EXPECT_EQ(Copy.getColor(3, 3), 0xFFFF0000u);  // Not freed under its user.
  // Fewer bytes than the picture: the rest stays transparent black.
  const UINT8 Other[16] = {'o', 't', 'h', 'e', 'r'};
  // 4 * 4 = 16 bytes are exactly one row of four pixels: row 0 is red and row 1 is never supplied.
  SkBitmap *Partial = RegisterImageFromPixels(Placeholder, Red.data(), 4 * 4, 4, 4, Other);
  ASSERT_NE(Partial, nullptr);
  EXPECT_EQ(Partial->getColor(0, 0), 0xFFFF0000u);
  EXPECT_EQ(Partial->getColor(0, 1), 0u);
  // Refused: nothing to copy, less than a row, an impossible size.
  EXPECT_EQ(RegisterImageFromPixels(Placeholder, nullptr, 64, 4, 4, Key), *Placeholder);
  EXPECT_EQ(RegisterImageFromPixels(Placeholder, Red.data(), 0, 4, 4, Key), *Placeholder);
  // 8 bytes are two pixels, while one row of four needs 16.
  EXPECT_EQ(RegisterImageFromPixels(Placeholder, Red.data(), 8, 4, 4, Key), *Placeholder);
  EXPECT_EQ(RegisterImageFromPixels(Placeholder, Red.data(), 64, -4, 4, Key), *Placeholder);
  EXPECT_EQ(Bitmap->width(), 3);  // A refused registration leaves the key's image.
  // The 16-byte cache is shared with firmware-file images: id 0 with that GUID finds it.
  EXPECT_EQ(LoadImageByGuidAndId(Placeholder, reinterpret_cast<const EFI_GUID *>(Key), 0), Bitmap);
}

}  // namespace
