// The compiled setup data: found through the loaded image and its firmware volume, checked and
// indexed, and read through the page accessors; setup data that does not fit is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/EngineState.h"
#include "platform/Protocol/LoadedImage.h"
#include "engine/SetupData.h"
#include "engine/forms/RecordAccess.h"
#include "platform/Library/PoolLib.h"
#include "host/core/HostCore.h"
#include "host/core/HostPool.h"
#include "host/fv/HostFirmwareVolume.h"
#include "platform/Library/UefiLib.h"
#include "tools/fv/FvBuilder.h"
#include "tools/setupdata/SetupDataWriter.h"

namespace {

using tools::setupdata::ControlSpec;
using tools::setupdata::PageSpec;
using tools::setupdata::SetupDataLayout;
using tools::setupdata::SetupDataSpec;

// The sample uses this one GUID for the form set, the variable's vendor, the second page id record
// and the special control.
const EFI_GUID kFormSetGuid = {0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
// Names the driver's file on the volume and is copied into the loaded image's file path.
// FindSetupData can reach the file only while the two agree.
const EFI_GUID kDriverFile = {0x0DD024AD, 0xA4DA, 0x439C, {0xB1, 0xA4, 0x29, 0x2F, 0x33, 0xB1, 0x21, 0x09}};
// Stands for a GUID the engine does not look for: as a freeform section's subtype in two tests,
// and as an unrelated protocol in a third.
const EFI_GUID kOtherSubtype = {0x16A7F2EE, 0x6525, 0x4B7F, {0xB8, 0x2E, 0x16, 0xD8, 0x78, 0xE8, 0xED, 0x74}};

// Root page with two links, a modal page with a checkbox that has two 1-byte defaults, one
// variable, two page ids (one package length) and a special control.
SetupDataSpec SampleSpec() {
  SetupDataSpec spec;
  spec.formSetGuid = kFormSetGuid;
  // The title and footer ids differ, so a reader that swaps the two fields fails the comparison
  // after indexing.
  spec.screenStrings.TitleStringId = 0x1234;
  spec.screenStrings.FooterStringId = 0x5678;

  // Controls are referred to by their position in this vector: the empty one is 0, the link 1, the
  // checkbox 2. Inserting a control earlier shifts the page lists below and the controlOffsets[2]
  // used by the defects.
  spec.controls.push_back(ControlSpec{});  // The empty control.
  ControlSpec link;
  link.header.ControlType = CONTROL_TYPE_SUBMENU;
  link.header.DestinationPageIndex = 1;
  link.header.ControlFlags = CONTROL_FLAG_USABLE;
  spec.controls.push_back(link);
  ControlSpec checkbox;
  checkbox.header.ControlType = CONTROL_TYPE_CHECKBOX;
  checkbox.header.PageIndex = 1;
  checkbox.header.ValueWidth = 1;
  checkbox.header.SlotWidth = 1;
  checkbox.header.DefaultCount = 1;
  checkbox.header.PromptStringId = 5;
  // SlotWidth 1 gives two 1-byte slots, and DefaultCount 1 gives one entry of a 2-byte id and a
  // 1-byte value: 2 * 1 + 1 * (2 + 1) = 5 bytes. Changing a width or count in the header means
  // changing this list too.
  checkbox.valueArea = {1, 0, 0x00, 0x00, 1};  // Mfg slot, std slot, entry {id 0, value 1}.
  spec.controls.push_back(checkbox);

  PageSpec root;
  // Both links are the same control 1, with the empty control 0 between them, so a page may list a
  // control twice.
  root.controls = {1, 0, 1};
  spec.pages.push_back(root);
  PageSpec modal;
  modal.header.PageIndex = 1;
  modal.header.FormId = 0x100;
  modal.header.PageFlags = PAGE_FLAG_MODAL;
  // Index into spec.pageIds below: record 1, the one that carries the form set GUID.
  modal.header.PageIdIndex = 1;
  modal.controls = {2};
  spec.pages.push_back(modal);
  // The third page makes the page count 3, so index 3 is the first one out of range. Its record
  // also follows page 1's, which lets a test measure page 1 as pageOffsets[2] - pageOffsets[1].
  PageSpec empty;
  empty.header.PageIndex = 2;
  spec.pages.push_back(empty);

  VARIABLE_INFO variable{};
  variable.VendorGuid = kFormSetGuid;
  variable.Name[0] = u'S';
  variable.Size = 16;
  spec.variables.push_back(variable);

  // Record 0 is all zero and has no package length; the single length below goes with record 1. A
  // test that drops record 1 must clear the lengths as well.
  spec.pageIds.push_back(PAGE_ID_INFO{});
  spec.pageIds.push_back(PAGE_ID_INFO{kFormSetGuid, 1, 2});
  spec.packageLengths.push_back(0x1234);

  SPECIAL_CONTROL special{};
  special.VarStoreGuid = kFormSetGuid;
  special.ActionFlags = SPECIAL_ACTION_BY_KIND;
  special.ActionKind = SPECIAL_KIND_BOOT_ENTRY;
  spec.specialControls.push_back(special);
  return spec;
}

// Builds the sample as bytes. Pass a layout to learn where the writer put each table and record;
// null is accepted when the offsets do not matter. A writer error is reported with EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> WriteSample(SetupDataLayout *layout = nullptr) {
  std::vector<uint8_t> data;
  std::string error;
  EXPECT_TRUE(tools::setupdata::WriteSetupData(SampleSpec(), &data, layout, &error)) << error;
  return data;
}

// Overwrites four bytes in host byte order without a bounds check, so at + 4 must not exceed the
// size of the data.
void Put32(std::vector<uint8_t> *data, size_t at, uint32_t value) {
  std::memcpy(data->data() + at, &value, sizeof(value));
}

// Hands setup data to the engine the way FindSetupData does: a pool copy of the section data.
void AdoptSectionData(const std::vector<uint8_t> &setupData) {
  // The section data starts with the section's GUID and the setup data follows it. The buffer
  // pointer keeps the start of the pool block, which is what must be freed, while gSetupData
  // points sizeof(EFI_GUID) bytes into it.
  std::vector<uint8_t> section = tools::setupdata::SetupDataSectionData(setupData);
  gSetupDataBuffer = AllocateCopyPool(section.size(), section.data());
  ASSERT_NE(gSetupDataBuffer, nullptr);
  gSetupDataBufferSize = section.size();
  gSetupData = static_cast<UINT8 *>(gSetupDataBuffer) + sizeof(EFI_GUID);
  gSetupDataSize = section.size() - sizeof(EFI_GUID);
}

// Checks each global against the offset the writer reported or against its compiled counterpart,
// then follows the path a reader takes: page index to page record, first control offset to control
// record.
TEST(SetupDataTest, IndexSetsTheCompiledTablesAndPagesReadBack) {
  SetupDataLayout layout;
  AdoptSectionData(WriteSample(&layout));
  ASSERT_EQ(IndexSetupData(), EFI_SUCCESS);

  UINT8 *Base = static_cast<UINT8 *>(gSetupData);
  EXPECT_EQ(gSetupDataBase, gSetupData);
  EXPECT_EQ(reinterpret_cast<UINT8 *>(gScreenStrings), Base + layout.header.ScreenStringsOffset);
  EXPECT_EQ(gScreenStrings->TitleStringId, 0x1234);
  EXPECT_EQ(gScreenStrings->FooterStringId, 0x5678);
  EXPECT_EQ(gCompiledControlData, Base + layout.header.ControlDataOffset);
  // The live tables start at the compiled ones.
  EXPECT_EQ(gPageTable, gCompiledPageTable);
  EXPECT_EQ(gPageTableSize, gCompiledPageTableSize);
  EXPECT_EQ(gControlData, gCompiledControlData);
  EXPECT_EQ(gVariableTable, gCompiledVariableTable);
  EXPECT_EQ(gVariableTable, Base + layout.header.VariableTableOffset);
  EXPECT_EQ(gVariableTableSize, gCompiledVariableTableSize);
  EXPECT_EQ(gPageIdTable, gCompiledPageIdTable);
  EXPECT_EQ(gPageIdTableSize, gCompiledPageIdTableSize);
  EXPECT_EQ(gPackageLengthCount, 1u);
  EXPECT_EQ(gPackageLengthTable[0].PackageLength, 0x1234u);
  ASSERT_NE(gCompiledFirstPageIdInfo, nullptr);
  EXPECT_EQ(gFirstPageIdInfo, gCompiledFirstPageIdInfo);
  // The page id records are read as a plain array from the first one, so [1] is right only if the
  // records lie back to back. The sample's record 1 has subclass 2.
  EXPECT_EQ(gCompiledFirstPageIdInfo[1].SubClass, 2);
  ASSERT_NE(gProgressRecord, nullptr);
  const SPECIAL_CONTROL *special = GetSpecialControl(0);
  ASSERT_NE(special, nullptr);
  EXPECT_EQ(special->ActionKind, static_cast<UINT32>(SPECIAL_KIND_BOOT_ENTRY));
  EXPECT_EQ(GetSpecialControl(1), nullptr);

  const PAGE_INFO *page = nullptr;
  ASSERT_EQ(GetPageInfo(1, &page), EFI_SUCCESS);
  EXPECT_EQ(page->FormId, 0x100);
  ASSERT_EQ(page->ControlCount, 1u);
  const CONTROL_INFO *control = nullptr;
  // A page's control offsets count from the start of the control data, not from the start of the
  // setup data, so the accessor takes that table's base and size.
  ASSERT_EQ(GetControlInfo(gCompiledControlData, gCompiledControlDataSize, page->ControlOffsets[0], &control),
            EFI_SUCCESS);
  EXPECT_EQ(control->ControlType, CONTROL_TYPE_CHECKBOX);
  EXPECT_EQ(control->PromptStringId, 5);
  // A compiled page record without controls is still 40 bytes long.
  EXPECT_EQ(layout.pageOffsets[2] - layout.pageOffsets[1], 36u + 4u);

  // Page count 3: index 3 is out of range; the modal flag reads through the same path.
  EXPECT_EQ(GetPageInfo(3, &page), EFI_INVALID_PARAMETER);
  EXPECT_FALSE(IsModalPage(0));
  EXPECT_TRUE(IsModalPage(1));
  // IsModalPage has no way to report an error, so an index out of range reads as not modal.
  EXPECT_FALSE(IsModalPage(3));
}

// The engine frees only the live tables it owns: merged tables it allocated, never the compiled
// tables it borrows from the setup data (the tracking pool fails the test on a bad free).
TEST(SetupDataTest, ResetFreesOwnedLiveTablesAndLeavesBorrowedOnes) {
  SetupDataLayout layout;
  AdoptSectionData(WriteSample(&layout));
  gVariableTable = AllocateZeroPool(64);  // A merged table held before the indexing.
  // Indexing points gVariableTable at the compiled table, so it has to free this block first;
  // otherwise the count of zero live blocks at the end of the test fails.
  gVariableTableSize = 64;
  ASSERT_EQ(IndexSetupData(), EFI_SUCCESS);
  EXPECT_EQ(gVariableTable, gCompiledVariableTable);
  EXPECT_TRUE(IsBorrowedFromSetupData(gPageTable));
  // An empty table at the very end of the data is borrowed too.
  EXPECT_TRUE(IsBorrowedFromSetupData(static_cast<UINT8 *>(gSetupDataBuffer) + gSetupDataBufferSize));
  // The end address itself still counts as borrowed, so the first address that does not is one
  // byte further.
  EXPECT_FALSE(IsBorrowedFromSetupData(static_cast<UINT8 *>(gSetupDataBuffer) + gSetupDataBufferSize + 1));

  // A merged page table replaces the borrowed one; a reset frees it and only it.
  gPageTable = AllocateZeroPool(32);
  gPageTableSize = 32;
  EXPECT_FALSE(IsBorrowedFromSetupData(gPageTable));
  // Counted after the merged page table was allocated. The release may drop exactly one block, so
  // the setup data buffer has to survive, which is also what lets the data be indexed again below.
  size_t Live = host::HostPool::Instance().LiveBlockCount();
  ReleaseEngineTables();
  EXPECT_EQ(host::HostPool::Instance().LiveBlockCount(), Live - 1);
  EXPECT_EQ(gPageTable, nullptr);
  EXPECT_EQ(gVariableTable, nullptr);
  EXPECT_EQ(gControlDataSize, 0u);
  EXPECT_NE(gSetupDataBuffer, nullptr);

  ASSERT_EQ(IndexSetupData(), EFI_SUCCESS);
  ResetEngineState();
  EXPECT_EQ(gPageTable, nullptr);
  EXPECT_EQ(gPageIdTable, nullptr);
  // ResetEngineState goes further than ReleaseEngineTables: the setup data buffer and the progress
  // record are gone as well.
  EXPECT_EQ(host::HostPool::Instance().LiveBlockCount(), 0u);
  EXPECT_TRUE(host::HostPool::Instance().Faults().empty());
}

// With no setup data the accessors answer EFI_NOT_READY, which differs from the
// EFI_INVALID_PARAMETER of a bad page index. Those without a status return FALSE or null.
TEST(SetupDataTest, AccessorsBeforeTheSetupDataWasFound) {
  const PAGE_INFO *page = nullptr;
  EXPECT_EQ(GetPageInfo(0, &page), EFI_NOT_READY);
  EXPECT_FALSE(IsModalPage(0));
  EXPECT_EQ(IndexSetupData(), EFI_NOT_READY);
  EXPECT_EQ(GetSpecialControl(0), nullptr);
}

// Each defect is written into otherwise sound setup data; indexing refuses it and sets nothing.
struct Defect {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char *name;
  // A plain function pointer, so the lambdas cannot capture. The layout describes the data before
  // the change.
  void (*apply)(std::vector<uint8_t> *data, const SetupDataLayout &layout);
};

// Page offsets count from the start of the data, control offsets from ControlDataOffset. The large
// counts also probe arithmetic: 0x40000000 pages at 4 bytes each is 2^32, which is 0 in 32 bits.
// DefaultCount and SlotWidth of 255 ask for 2 * 255 + 255 * (2 + 255) = 66045 bytes of values, far
// more than the sample holds.
const Defect kDefects[] = {
    {"truncated_header", [](std::vector<uint8_t> *d, const SetupDataLayout &) { d->resize(0x40); }},
    {"page_table_offset_past_end",
     [](std::vector<uint8_t> *d, const SetupDataLayout &) { Put32(d, 0x2C, static_cast<uint32_t>(d->size() + 1)); }},
    {"screen_strings_cut_off",
     [](std::vector<uint8_t> *d, const SetupDataLayout &) { Put32(d, 0x28, static_cast<uint32_t>(d->size() - 4)); }},
    {"table_inside_header", [](std::vector<uint8_t> *d, const SetupDataLayout &) { Put32(d, 0x34, 0x10); }},
    {"package_lengths_end_before_start",
     [](std::vector<uint8_t> *d, const SetupDataLayout &l) {
       // Puts the end 8 bytes before the start. Subtracted as unsigned 32-bit values this gives
       // 0xFFFFFFF8, a huge length instead of a negative one, so the order has to be checked
       // first.
       Put32(d, 0x3C, l.header.PackageLengthTableOffset - 8);
     }},
    {"page_count_too_large",
     [](std::vector<uint8_t> *d, const SetupDataLayout &l) { Put32(d, l.header.PageTableOffset, 0x40000000); }},
    {"page_offset_past_end",
     [](std::vector<uint8_t> *d, const SetupDataLayout &l) {
       // The page count takes the table's first four bytes, so +4 is page 0's offset. The new
       // offset lies inside the data but leaves 8 bytes, too few for the 36-byte PAGE_INFO.
       Put32(d, l.header.PageTableOffset + 4, static_cast<uint32_t>(d->size() - 8));
     }},
    {"page_control_count_too_large",
     [](std::vector<uint8_t> *d, const SetupDataLayout &l) {
       // 0x00FFFFFF offsets of 4 bytes need 0x03FFFFFC bytes. That does not wrap in 32 bits, so
       // this is a plain overrun, unlike the page count above.
       Put32(d, l.pageOffsets[1] + offsetof(PAGE_INFO, ControlCount), 0x00FFFFFF);
     }},
    {"control_offset_past_control_data",
     [](std::vector<uint8_t> *d, const SetupDataLayout &l) {
       // The control offsets follow the fixed part of the page record, so this is page 1's single
       // entry. The size of the whole data is beyond the control data wherever that table starts.
       Put32(d, l.pageOffsets[1] + sizeof(PAGE_INFO), static_cast<uint32_t>(d->size()));
     }},
    {"control_offset_misaligned",
     [](std::vector<uint8_t> *d, const SetupDataLayout &l) {
       // Points 4 bytes into the checkbox record instead of at its start.
       Put32(d, l.pageOffsets[1] + sizeof(PAGE_INFO), l.controlOffsets[2] + 4);
     }},
    {"control_default_count_too_large",
     [](std::vector<uint8_t> *d, const SetupDataLayout &l) {
       (*d)[l.header.ControlDataOffset + l.controlOffsets[2] + offsetof(CONTROL_INFO, DefaultCount)] = 0xFF;
       (*d)[l.header.ControlDataOffset + l.controlOffsets[2] + offsetof(CONTROL_INFO, SlotWidth)] = 0xFF;
     }},
    {"variable_offset_past_end",
     [](std::vector<uint8_t> *d, const SetupDataLayout &l) {
       Put32(d, l.header.VariableTableOffset + 4, static_cast<uint32_t>(d->size()));
     }},
    {"special_control_count_too_large",
     [](std::vector<uint8_t> *d, const SetupDataLayout &l) { Put32(d, l.header.SpecialControlTableOffset, 9); }},
    {"page_ids_not_back_to_back",
     [](std::vector<uint8_t> *d, const SetupDataLayout &l) {
       // Record 1 named at record 0's place: both inside the table, but not 20 bytes apart.
       uint32_t first = 0;
       std::memcpy(&first, d->data() + l.header.PageIdTableOffset + 4, 4);
       // Entry 1 follows the count and entry 0, hence +8. Each offset is valid by itself, so a
       // check of single entries would pass, yet indexing the records as an array would read the
       // wrong bytes for record 1.
       Put32(d, l.header.PageIdTableOffset + 8, first);
     }},
    {"page_id_cut_off", [](std::vector<uint8_t> *d, const SetupDataLayout &) { d->resize(d->size() - 1); }},
};

class SetupDataDefectTest : public ::testing::TestWithParam<Defect> {};

TEST_P(SetupDataDefectTest, IsRefusedAndNothingIsIndexed) {
  SetupDataLayout layout;
  std::vector<uint8_t> data = WriteSample(&layout);
  // The untouched data has to pass first, so that the refusal below can come only from the defect.
  ASSERT_EQ(ValidateSetupData(data.data(), data.size()), EFI_SUCCESS);
  GetParam().apply(&data, layout);
  EXPECT_EQ(ValidateSetupData(data.data(), data.size()), EFI_VOLUME_CORRUPTED);
  AdoptSectionData(data);
  EXPECT_EQ(IndexSetupData(), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(gScreenStrings, nullptr);
  EXPECT_EQ(gCompiledPageTable, nullptr);
  EXPECT_EQ(gProgressRecord, nullptr);
  const PAGE_INFO *page = nullptr;
  // gSetupData is set at this point, so being ready depends on a successful indexing and not on
  // the data having been found.
  EXPECT_EQ(GetPageInfo(0, &page), EFI_NOT_READY);
}

INSTANTIATE_TEST_SUITE_P(Defects, SetupDataDefectTest, ::testing::ValuesIn(kDefects),
                         [](const ::testing::TestParamInfo<Defect> &info) { return std::string(info.param.name); });

TEST(SetupDataTest, NoPoolForTheProgressRecordIndexesNothing) {
  AdoptSectionData(WriteSample());
  // Set after the setup data was copied to the pool, because that copy would otherwise be the
  // allocation that fails.
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(IndexSetupData(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(gScreenStrings, nullptr);
  EXPECT_EQ(gProgressRecord, nullptr);
  // The failure leaves the setup data in place and strikes one allocation, so a second call
  // succeeds without finding the data again.
  EXPECT_EQ(IndexSetupData(), EFI_SUCCESS);
}

TEST(SetupDataTest, EmptyPackageLengthTableHasNoEntries) {
  SetupDataSpec spec = SampleSpec();
  // Keeps the zero record 0, which has no package length, so the length table can be empty.
  spec.pageIds.resize(1);
  spec.packageLengths.clear();
  std::vector<uint8_t> data;
  std::string error;
  SetupDataLayout layout;
  ASSERT_TRUE(tools::setupdata::WriteSetupData(spec, &data, &layout, &error)) << error;
  // The special control table starts where the package lengths end. Equal offsets therefore mean
  // zero bytes of lengths, which must be accepted as an empty table and not refused as a bad
  // range.
  EXPECT_EQ(layout.header.PackageLengthTableOffset, layout.header.SpecialControlTableOffset);
  AdoptSectionData(data);
  ASSERT_EQ(IndexSetupData(), EFI_SUCCESS);
  EXPECT_EQ(gPackageLengthCount, 0u);
}

// The driver's firmware file on a volume, and an image handle whose loaded image names it.
class FindSetupDataTest : public ::testing::Test {
 protected:
  // Builds a volume holding one driver file with these sections, then publishes a loaded image
  // that leads to it: DeviceHandle names the volume and FilePath the file. A failed ASSERT here
  // leaves only this helper, not the calling test.
  void InstallDriverFile(const std::vector<tools::fv::SectionSpec> &sections) {
    tools::fv::VolumeSpec volume;
    tools::fv::FileSpec file;
    file.name = kDriverFile;
    file.type = EFI_FV_FILETYPE_DRIVER;
    file.sections = sections;
    volume.files.push_back(file);
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(tools::fv::BuildVolume(volume, &image, &error)) << error;
    ASSERT_EQ(host::fv::InstallFirmwareVolume(image.data(), image.size(), &mVolumeHandle), EFI_SUCCESS);

    // One firmware file node: type, subtype and a little-endian length of 20, which is the 4-byte
    // header plus the 16-byte GUID. The 4-byte end node closes the path.
    mFilePath = {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, 20, 0};
    const uint8_t *name = reinterpret_cast<const uint8_t *>(&kDriverFile);
    mFilePath.insert(mFilePath.end(), name, name + sizeof(EFI_GUID));
    mFilePath.insert(mFilePath.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    mLoadedImage.DeviceHandle = mVolumeHandle;
    mLoadedImage.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(mFilePath.data());
    // mImageHandle is null here, which makes the boot service create a new handle and store it
    // there.
    ASSERT_EQ(gBS->InstallProtocolInterface(&mImageHandle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &mLoadedImage),
              EFI_SUCCESS);
  }

  static tools::fv::SectionSpec Freeform(const EFI_GUID &guid, const std::vector<uint8_t> &data) {
    tools::fv::SectionSpec section;
    section.kind = tools::fv::SectionKind::kFreeform;
    section.guid = guid;
    section.data = data;
    return section;
  }

  void TearDown() override {
    // Either handle stays null if a test did not install it. The loaded image has to go before the
    // fixture does, since the protocol interface is a member of the fixture.
    if (mImageHandle != nullptr) {
      (void)gBS->UninstallProtocolInterface(mImageHandle, &gEfiLoadedImageProtocolGuid, &mLoadedImage);
    }
    if (mVolumeHandle != nullptr) {
      (void)host::fv::UninstallFirmwareVolume(mVolumeHandle);
    }
  }

  EFI_HANDLE mImageHandle = nullptr;
  EFI_HANDLE mVolumeHandle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL mLoadedImage{};
  // Owns the bytes that mLoadedImage.FilePath points to. Change them in place once installed;
  // growing the vector could move them and leave the pointer dangling.
  std::vector<uint8_t> mFilePath;
};

TEST_F(FindSetupDataTest, SecondFreeformSectionIsFoundWhenTheFirstHasAnotherGuid) {
  std::vector<uint8_t> data = WriteSample();
  // The wanted section comes second, so a search that stops at the first freeform section fails.
  InstallDriverFile({Freeform(kOtherSubtype, {1, 2, 3, 4}), Freeform(gSetupDataSectionGuid, data)});
  ASSERT_EQ(FindSetupData(mImageHandle), EFI_SUCCESS);
  ASSERT_NE(gSetupData, nullptr);
  // The size leaves out the GUID in front, so it equals what the writer produced.
  EXPECT_EQ(gSetupDataSize, data.size());
  EXPECT_EQ(std::memcmp(gSetupData, data.data(), data.size()), 0);
  EXPECT_EQ(gSetupData, static_cast<UINT8 *>(gSetupDataBuffer) + sizeof(EFI_GUID));
  ASSERT_EQ(IndexSetupData(), EFI_SUCCESS);
  EXPECT_TRUE(IsModalPage(1));
}

TEST_F(FindSetupDataTest, NoSectionWithTheGuidIsNotFound) {
  InstallDriverFile({Freeform(kOtherSubtype, {1, 2, 3, 4})});
  EXPECT_EQ(FindSetupData(mImageHandle), EFI_NOT_FOUND);
  EXPECT_EQ(gSetupData, nullptr);
}

TEST_F(FindSetupDataTest, ImageWithoutLoadedImageOrVolumeFails) {
  EFI_HANDLE bare = nullptr;
  int marker = 0;
  EFI_GUID otherProtocol = kOtherSubtype;
  // A handle exists only while it carries a protocol, so an unrelated one is installed to get a
  // valid handle without a loaded image or a volume.
  ASSERT_EQ(gBS->InstallProtocolInterface(&bare, &otherProtocol, EFI_NATIVE_INTERFACE, &marker), EFI_SUCCESS);
  EXPECT_EQ(FindSetupData(bare), EFI_UNSUPPORTED);
  // A loaded image whose device carries no firmware volume.
  mLoadedImage.DeviceHandle = bare;
  ASSERT_EQ(gBS->InstallProtocolInterface(&mImageHandle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE,
                                          &mLoadedImage),
            EFI_SUCCESS);
  EXPECT_EQ(FindSetupData(mImageHandle), EFI_UNSUPPORTED);
  EXPECT_EQ(gSetupData, nullptr);
  (void)gBS->UninstallProtocolInterface(bare, &otherProtocol, &marker);
}

TEST_F(FindSetupDataTest, FilePathThatIsNotAFirmwareFileNodeIsNotFound) {
  InstallDriverFile({Freeform(gSetupDataSectionGuid, WriteSample())});
  // Edits the path in place, which the installed loaded image sees through its pointer. The GUID
  // bytes stay correct, so only the node's subtype can cause the refusal.
  mFilePath[1] = MEDIA_FILEPATH_DP;
  EXPECT_EQ(FindSetupData(mImageHandle), EFI_NOT_FOUND);
  // Restores the subtype so that the next check depends on the length alone.
  mFilePath[1] = MEDIA_PIWG_FW_FILE_DP;
  // Low byte of the node's length: 8 leaves 4 bytes after the header where the GUID needs 16.
  mFilePath[2] = 8;  // Too short to hold the file's GUID.
  EXPECT_EQ(FindSetupData(mImageHandle), EFI_NOT_FOUND);
}

}  // namespace
