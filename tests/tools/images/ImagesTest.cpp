// The board's images as built: every image id and firmware-file GUID that the screens name
// resolves, through the board's image provider or the firmware volume, to an image of the size
// the screens draw it at; the screens' property tables name only images that exist, at their
// nodes' sizes; the provider refuses what it must.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/gfx/SkGraphics.h"
#include "gui/gfx/SkImageDecoder.h"
#include "host/core/HostCore.h"
#include "host/driver/DriverImage.h"
#include "host/images/BoardImageProvider.h"
#include "host/images/ImagePack.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Pi/PiFirmwareFile.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "screens/look/ScreenLook.h"
#include "tools/images/ImageArt.h"

namespace {

const bool kGfxReset = [] {
  host::RegisterStateReset("gui/gfx (images test)", [] { SkGraphics::Term(); });
  return true;
}();

EFI_STATUS EFIAPI IdleEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_SUCCESS; }

std::vector<uint8_t> ReadFile(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

struct Size {
  int Width = 0;
  int Height = 0;
  bool operator==(const Size &O) const { return Width == O.Width && Height == O.Height; }
};

// Decodes with the GUI's own decoders; {0, 0} when the bytes are no image.
Size DecodedSize(const void *Data, size_t Bytes) {
  SkBitmap Bitmap;
  if (!SkImageDecoder::DecodeMemory(Data, Bytes, &Bitmap, SkBitmap::kARGB_8888_Config,
                                    SkImageDecoder::kDecodePixels_Mode)) {
    return {};
  }
  return {Bitmap.width(), Bitmap.height()};
}

// The driver loaded from the built volume, with the board's image provider over its file.
class BuiltImages : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host::driver::LoadDriverImageFromFile(FW_DRIVER_FV, IdleEntry, &mImage), EFI_SUCCESS);
    ASSERT_NE(mImage.imageProvider, nullptr) << "the driver's file carries no image pack";
    EFI_GUID Guid = host::images::kImageProviderProtocolGuid;
    ASSERT_EQ(gBS->LocateProtocol(&Guid, nullptr, reinterpret_cast<VOID **>(&mProvider)), EFI_SUCCESS);
  }
  void TearDown() override { host::driver::UnloadDriverImage(&mImage); }

  EFI_STATUS Get(UINT16 Id, VOID **Data, UINTN *Bytes) {
    auto Entry = reinterpret_cast<host::images::IMAGE_PROVIDER_GET>(mProvider->Entry[17]);
    EFI_GUID Set = gLookImageSetGuid;
    return Entry(&Set, Id, Data, Bytes);
  }

  Size ProviderImage(UINT16 Id) {
    VOID *Data = nullptr;
    UINTN Bytes = 0;
    if (EFI_ERROR(Get(Id, &Data, &Bytes))) return {};
    return DecodedSize(Data, Bytes);
  }

  // The first RAW section of a firmware file in the driver's volume, as the post screen reads it.
  std::vector<uint8_t> RawSection(const EFI_GUID &File) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(mImage.volumeHandle, &gEfiFirmwareVolume2ProtocolGuid,
                                      reinterpret_cast<VOID **>(&Volume)))) {
      return {};
    }
    EFI_GUID Name = File;
    VOID *Section = nullptr;
    UINTN Bytes = 0;
    UINT32 Authentication = 0;
    if (EFI_ERROR(Volume->ReadSection(Volume, &Name, EFI_SECTION_RAW, 0, &Section, &Bytes, &Authentication))) {
      return {};
    }
    std::vector<uint8_t> Data(static_cast<uint8_t *>(Section), static_cast<uint8_t *>(Section) + Bytes);
    FreePool(Section);
    return Data;
  }

  host::driver::DriverImage mImage;
  host::images::IMAGE_PROVIDER_PROTOCOL *mProvider = nullptr;
};

// The images that the screens name by id, at the sizes they draw them: the pointer (32 x 32),
// the FAQ code (81 x 81), the favourites page's icon (26 x 26), panel and frame (1024 x 649) and
// its expand and collapse buttons, the chart's points (21 x 21) and the fill stretched over its
// 495 x 246 graph, the tuning pictures (90 x 80 and 50 x 50), the simplified page's boot rows
// (271 x 54), and the fan icons of the fan rows (stopped, six and ten frames).
struct IdCase {
  UINT16 First;
  UINT16 Last;
  Size Drawn;
};
const IdCase kNamedIds[] = {
    {2560, 2561, {32, 32}},   {2573, 2573, {81, 81}},   {6, 6, {26, 26}},         {1288, 1288, {1024, 649}},
    {515, 515, {1024, 649}},  {522, 527, {28, 28}},     {1027, 1029, {21, 21}},   {1838, 1838, {495, 246}},
    {1796, 1799, {90, 80}},   {1800, 1803, {50, 50}},   {1806, 1814, {271, 54}},  {1818, 1820, {271, 54}},
    {1837, 1837, {36, 36}},   {1839, 1844, {36, 36}},   {1845, 1854, {36, 36}},
};

TEST_F(BuiltImages, EveryIdTheScreensNameIsServedAtItsDrawnSize) {
  for (const IdCase &C : kNamedIds) {
    for (unsigned Id = C.First; Id <= C.Last; Id++) {
      EXPECT_EQ(ProviderImage((UINT16)Id), C.Drawn) << "image " << Id;
    }
  }
  // The tuning profiles' pictures are the table's.
  for (const LOOK_TUNING_PROFILE &Profile : gLookTuningProfiles) {
    EXPECT_EQ(ProviderImage(Profile.SmallImageId), (Size{50, 50}));
    EXPECT_EQ(ProviderImage(Profile.LargeImageId), (Size{90, 80}));
  }
}

TEST_F(BuiltImages, FirmwareFilePicturesDecodeAtTheirSizes) {
  struct FileCase {
    const EFI_GUID *File;
    bool Bmp;
    Size Drawn;
  } Cases[] = {
      {&gLookBootLogoFileGuid, true, {640, 240}},      // Fits a 1024 x 768 screen unscaled.
      {&gLookUhdPictureFileGuid, true, {1280, 320}},
      {&gLookTextScreenFileGuid, true, {640, 475}},    // 80 columns of 8 by 25 rows of 19 pixels.
      {&gLookPlatformBadgeFileGuid, true, {96, 96}},
      {&gLookPlaceholderFileGuid, false, {32, 32}},
  };
  for (const FileCase &C : Cases) {
    std::vector<uint8_t> Data = RawSection(*C.File);
    ASSERT_GT(Data.size(), 2u);
    EXPECT_EQ(Data[0] == 'B' && Data[1] == 'M', C.Bmp);
    EXPECT_EQ(DecodedSize(Data.data(), Data.size()), C.Drawn);
  }
  // The loose placeholder that the file layer serves as "file://invalid.png" is the same file.
  std::vector<uint8_t> Loose = ReadFile(std::string(FW_IMAGES_DIR) + "/invalid.png");
  EXPECT_EQ(Loose, RawSection(gLookPlaceholderFileGuid));
}

// Every image reference of the look's property tables names a served image, and where the node's
// run gives a width and height the image has exactly that size (the widget draws it unscaled).
TEST_F(BuiltImages, PropertyTablesNameServedImagesAtTheirNodesSizes) {
  const UINT32 IdCodes[] = {ITEM_ATTRIBUTE_IMAGE_ID, ITEM_ATTRIBUTE_FOCUS_IMAGE_ID, ITEM_ATTRIBUTE_HOVER_IMAGE_ID,
                            ITEM_ATTRIBUTE_HOVER_FOCUS_IMAGE_ID};
  const UINT32 GuidCodes[] = {ITEM_ATTRIBUTE_IMAGE_GUID, ITEM_ATTRIBUTE_FOCUS_IMAGE_GUID,
                              ITEM_ATTRIBUTE_HOVER_IMAGE_GUID, ITEM_ATTRIBUTE_HOVER_FOCUS_IMAGE_GUID};
  unsigned References = 0;
  for (UINTN T = 0; T < gLookPropertyTableCount; T++) {
    const LOOK_PROPERTY_TABLE &Table = gLookPropertyTables[T];
    for (const LAYOUT_PROPERTY *P = Table.Table; P->NodeId != 0; P++) {
      for (unsigned K = 0; K < 4; K++) {
        if (P->Code != IdCodes[K]) continue;
        References++;
        UINT16 Id = (UINT16)(P->Value[0] | P->Value[1] << 8);
        const LAYOUT_PROPERTY *Guid = FindLookProperty(Table.Table, P->NodeId, GuidCodes[K]);
        ASSERT_NE(Guid, nullptr) << Table.Name << " node " << P->NodeId << " id " << Id << " without its GUID";
        EXPECT_EQ(std::memcmp(Guid->Value, &gLookImageSetGuid, sizeof(EFI_GUID)), 0) << Table.Name;
        Size Image = ProviderImage(Id);
        EXPECT_NE(Image.Width, 0) << Table.Name << " node " << P->NodeId << " names missing image " << Id;
        const LAYOUT_PROPERTY *W = FindLookProperty(Table.Table, P->NodeId, ITEM_ATTRIBUTE_WIDTH);
        const LAYOUT_PROPERTY *H = FindLookProperty(Table.Table, P->NodeId, ITEM_ATTRIBUTE_HEIGHT);
        if (W != nullptr && H != nullptr) {
          EXPECT_EQ(Image, (Size{(int)LookPropertyNumber(W), (int)LookPropertyNumber(H)}))
              << Table.Name << " node " << P->NodeId << " image " << Id;
        }
      }
    }
  }
  EXPECT_GT(References, 100u);
}

TEST_F(BuiltImages, ProviderAnswersItsEntries) {
  VOID *Data = nullptr;
  UINTN Bytes = 0;
  EXPECT_EQ(Get(2560, &Data, &Bytes), EFI_SUCCESS);
  EXPECT_NE(Data, nullptr);
  // An id of no image, and missing out pointers.
  EXPECT_EQ(Get(2500, &Data, &Bytes), EFI_NOT_FOUND);
  EXPECT_EQ(Data, nullptr);
  EXPECT_EQ(Bytes, 0u);
  EXPECT_EQ(Get(2560, nullptr, &Bytes), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Get(2560, &Data, nullptr), EFI_INVALID_PARAMETER);
  // The indexed series entry: the board has no series, a pack id answers as entry 17.
  auto Indexed = reinterpret_cast<host::images::IMAGE_PROVIDER_GET_INDEXED>(mProvider->Entry[19]);
  EFI_GUID Set = gLookImageSetGuid;
  EXPECT_EQ(Indexed(&Set, 2400, 28, 15, &Data, &Bytes), EFI_NOT_FOUND);
  EXPECT_EQ(Indexed(&Set, 1837, 28, -1, &Data, &Bytes), EFI_SUCCESS);
  // Holding and releasing the image set around a session.
  auto Hold = reinterpret_cast<host::images::IMAGE_PROVIDER_SET>(mProvider->Entry[16]);
  auto Release = reinterpret_cast<host::images::IMAGE_PROVIDER_SET>(mProvider->Entry[18]);
  EXPECT_EQ(Hold(&Set), EFI_SUCCESS);
  EXPECT_EQ(host::images::HeldImageSetCount(), 1u);
  EXPECT_EQ(Release(&Set), EFI_SUCCESS);
  EXPECT_EQ(Release(&Set), EFI_NOT_FOUND);
  EXPECT_EQ(host::images::HeldImageSetCount(), 0u);
  // Entries the board does not offer.
  auto Other = reinterpret_cast<EFI_STATUS(EFIAPI *)()>(mProvider->Entry[0]);
  EXPECT_EQ(Other(), EFI_UNSUPPORTED);
  // One provider per board.
  EFI_HANDLE Second = nullptr;
  EXPECT_EQ(host::images::InstallBoardImageProviderFromVolumes(&Second), EFI_ALREADY_STARTED);
}

// A damaged pack is refused whole; a sound one serves its entry.
TEST(ImagePack, DamagedPacksAreRefused) {
  std::vector<uint8_t> Pack(sizeof(host::images::IMAGE_PACK_HEADER) + sizeof(host::images::IMAGE_PACK_ENTRY) + 4);
  host::images::IMAGE_PACK_HEADER Header{host::images::kImagePackSignature, host::images::kImagePackVersion, 1,
                                         sizeof(host::images::IMAGE_PACK_ENTRY)};
  host::images::IMAGE_PACK_ENTRY Entry{7, host::images::kImageFormatPng, 1, 1, 32, 4};
  auto Write = [&] {
    std::memcpy(Pack.data(), &Header, sizeof(Header));
    std::memcpy(Pack.data() + sizeof(Header), &Entry, sizeof(Entry));
  };
  Write();
  EXPECT_TRUE(host::images::ImagePackIsSound(Pack.data(), Pack.size()));
  host::images::IMAGE_PACK_ENTRY Found;
  EXPECT_TRUE(host::images::FindPackedImage(Pack.data(), Pack.size(), 7, &Found));
  EXPECT_FALSE(host::images::FindPackedImage(Pack.data(), Pack.size(), 8, &Found));

  struct Damage {
    const char *What;
    void (*Apply)(host::images::IMAGE_PACK_HEADER *, host::images::IMAGE_PACK_ENTRY *);
  } Cases[] = {
      {"signature", [](auto *H, auto *) { H->Signature ^= 1; }},
      {"version", [](auto *H, auto *) { H->Version = 2; }},
      {"entry size", [](auto *H, auto *) { H->EntrySize = 12; }},
      {"count past the end", [](auto *H, auto *) { H->Count = 2; }},
      {"huge count", [](auto *H, auto *) { H->Count = 0xFFFFFFFF; }},
      {"offset past the end", [](auto *, auto *E) { E->Offset = 37; }},
      {"size past the end", [](auto *, auto *E) { E->Size = 5; }},
      {"wrapping offset", [](auto *, auto *E) { E->Offset = 0xFFFFFFFF; }},
      {"empty image", [](auto *, auto *E) { E->Size = 0; }},
  };
  for (const Damage &D : Cases) {
    Header = {host::images::kImagePackSignature, host::images::kImagePackVersion, 1,
              sizeof(host::images::IMAGE_PACK_ENTRY)};
    Entry = {7, host::images::kImageFormatPng, 1, 1, 32, 4};
    D.Apply(&Header, &Entry);
    Write();
    EXPECT_FALSE(host::images::ImagePackIsSound(Pack.data(), Pack.size())) << D.What;
    EXPECT_FALSE(host::images::FindPackedImage(Pack.data(), Pack.size(), 7, &Found)) << D.What;
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(host::images::InstallBoardImageProvider(Pack, &Handle), EFI_INVALID_PARAMETER) << D.What;
  }
  EXPECT_FALSE(host::images::ImagePackIsSound(Pack.data(), 15));
}

// Every table is well formed: runs of one node end with code 0 before the next node starts,
// no node has two runs, and the table ends with node 0.
TEST(LookTables, RunsAreClosedAndUnique) {
  for (UINTN T = 0; T < gLookPropertyTableCount; T++) {
    const LAYOUT_PROPERTY *P = gLookPropertyTables[T].Table;
    std::vector<UINT32> Seen;
    while (P->NodeId != 0) {
      UINT32 Node = P->NodeId;
      EXPECT_EQ(std::count(Seen.begin(), Seen.end(), Node), 0) << gLookPropertyTables[T].Name << " node " << Node;
      Seen.push_back(Node);
      while (P->NodeId == Node && P->Code != 0) P++;
      ASSERT_EQ(P->NodeId, Node) << gLookPropertyTables[T].Name << ": the run of " << Node << " is not closed";
      P++;
    }
  }
  // The look of the popups: backdrop black at alpha 70, band 0xFF2B2C2D, buttons 130 x 35.
  EXPECT_EQ(LookPropertyNumber(FindLookProperty(gConfirmPopupProperties, 4097, ITEM_ATTRIBUTE_ALPHA)) & 0xFF, 70u);
  EXPECT_EQ(LookPropertyNumber(FindLookProperty(gConfirmPopupProperties, 4098, ITEM_ATTRIBUTE_BACKGROUND_COLOR)),
            0xFF2B2C2Du);
  EXPECT_EQ(LookPropertyNumber(FindLookProperty(gConfirmPopupProperties, 4101, ITEM_ATTRIBUTE_WIDTH)), 130u);
  EXPECT_EQ(LookPropertyNumber(FindLookProperty(gConfirmPopupProperties, 4101, ITEM_ATTRIBUTE_FOCUS_BACKGROUND)),
            0xFF1CECFEu);
  // A lookup stays in the node's run and finds nothing for a node without one.
  EXPECT_EQ(FindLookProperty(gConfirmPopupProperties, 4096, ITEM_ATTRIBUTE_TEXT_SIZE), nullptr);
  EXPECT_EQ(FindLookProperty(gConfirmPopupProperties, 9999, ITEM_ATTRIBUTE_X), nullptr);
}

TEST(ImageCatalogue, BadLinesAreRefusedWithTheirLine) {
  struct Case {
    const char *Text;
    const char *Error;
  } Cases[] = {
      {"6 26x26 info\n6 26x26 info\n", "line 2: image given twice"},
      {"# comment\n\n7 26 info\n", "line 3: expected a size"},
      {"7 0x26 info\n", "line 1: expected a size"},
      {"7 26x26 sparkle\n", "line 1: unknown recipe"},
      {"70000 26x26 info\n", "line 1: image id out of range"},
      {"7 26x26 info glyph\n", "line 1: expected key=value"},
      {"7 26x26 button glyph=teapot\n", "line 1: unknown glyph"},
      {"guid 7BB28B99-61BB-11D5-9A5D-0090273FC14D\n", "line 1: missing output file name"},
      {"7 26x26 info format=gif\n", "line 1: format is bmp or png"},
  };
  for (const Case &C : Cases) {
    std::vector<tools::images::ImageSpec> Specs;
    std::string Error;
    EXPECT_FALSE(tools::images::ParseCatalogue(C.Text, &Specs, &Error)) << C.Text;
    EXPECT_EQ(Error.rfind(C.Error, 0), 0u) << Error;
  }
  std::vector<tools::images::ImageSpec> Specs;
  std::string Error;
  ASSERT_TRUE(tools::images::ParseCatalogue("1837 36x36 fan stopped=1 name=Fan_stopped  # icon\n", &Specs, &Error));
  ASSERT_EQ(Specs.size(), 1u);
  EXPECT_EQ(Specs[0].id, 1837);
  EXPECT_EQ(Specs[0].name, "Fan stopped");
  EXPECT_EQ(Specs[0].args.at("stopped"), "1");
}

}  // namespace
