// The core's pages, memory map, images, configuration tables, CRC-32 and ExitBootServices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/HostCore.h"
#include "platform/Guid/EventGroup.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/LoadedImage.h"
#include "tests/host/core/CoreTestSupport.h"

using coretest::AsPath;
using coretest::DevicePathBuilder;
using coretest::TestGuid;

namespace {

// Calls the core through gBS, gRT and gST and checks both the status returned and the state left
// behind. The memory cases compare allocations with the map and use its key to leave boot
// services. The image cases register a host::HostImage, load it by device path or by content,
// start it, and then look at what its entry point wrote to gSeen. Their fixture clears gSeen and
// installs the device path that file paths are resolved against. An image has to be registered
// before it is loaded and loaded before it is started.
TEST(MemoryTest, PagesAreAlignedTrackedAndFreedByTheirCount) {
  EFI_PHYSICAL_ADDRESS Address = 0;
  ASSERT_EQ(gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 3, &Address), EFI_SUCCESS);
  EXPECT_EQ(Address & EFI_PAGE_MASK, 0u);
  // Writes all 12288 bytes (3 pages of 4096), so the returned address must be real, writable
  // memory and not just a number.
  std::memset(reinterpret_cast<VOID *>(Address), 0x5A, EFI_PAGES_TO_SIZE(3));
  // The count must equal that of the allocation. Freeing 2 of the 3 pages is refused and leaves
  // the block whole, which is why the full free below still succeeds.
  EXPECT_EQ(gBS->FreePages(Address, 2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->FreePages(Address + 1, 3), EFI_INVALID_PARAMETER);
  // This address is page-aligned and lies inside the block, but it is not its start, so it counts
  // as unknown and not as malformed.
  EXPECT_EQ(gBS->FreePages(Address + EFI_PAGE_SIZE, 3), EFI_NOT_FOUND);
  EXPECT_EQ(gBS->FreePages(Address, 3), EFI_SUCCESS);
  EXPECT_EQ(gBS->FreePages(Address, 3), EFI_NOT_FOUND);

  // For AllocateMaxAddress the address is an input: the highest one the pages may reach. 0xFFFFF
  // is the last byte below 1 MiB, and no page is expected there.
  EFI_PHYSICAL_ADDRESS Low = 0xFFFFF;
  EXPECT_EQ(gBS->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, &Low), EFI_NOT_FOUND);
  EFI_PHYSICAL_ADDRESS Fixed = 0x100000;
  EXPECT_EQ(gBS->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Fixed), EFI_NOT_FOUND);
  Fixed = 0x100001;  // Not a page: no pages are there either.
  EXPECT_EQ(gBS->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Fixed), EFI_NOT_FOUND);
  // The calls run while this array is initialised, top to bottom, and the loop afterwards only
  // compares the results. Every row expects a refusal, so there is nothing to free. The "huge" row
  // asks for 2^40 pages of 2^12 bytes, 2^52 bytes in all: a well-formed request that fails for
  // lack of memory and not for a bad parameter.
  struct Case {
    const char *Call;
    EFI_STATUS Got;
    EFI_STATUS Want;
  } Cases[] = {
      {"null address", gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, nullptr), EFI_INVALID_PARAMETER},
      {"bad allocate type", gBS->AllocatePages(MaxAllocateType, EfiBootServicesData, 1, &Address),
       EFI_INVALID_PARAMETER},
      {"conventional memory", gBS->AllocatePages(AllocateAnyPages, EfiConventionalMemory, 1, &Address),
       EFI_INVALID_PARAMETER},
      {"type past the table", gBS->AllocatePages(AllocateAnyPages, EfiMaxMemoryType, 1, &Address),
       EFI_INVALID_PARAMETER},
      {"zero pages", gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 0, &Address), EFI_INVALID_PARAMETER},
      {"type 15, past the types of revision 2.70",
       gBS->AllocatePages(AllocateAnyPages, static_cast<EFI_MEMORY_TYPE>(15), 1, &Address), EFI_INVALID_PARAMETER},
      {"huge", gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, UINTN(1) << 40, &Address),
       EFI_OUT_OF_RESOURCES},
  };
  for (const Case &Entry : Cases) {
    EXPECT_EQ(Entry.Got, Entry.Want) << Entry.Call;
  }
}

TEST(MemoryTest, PoolAndPagesTakeTheSameMemoryTypes) {
  // One expected status serves both allocators, so a type accepted by only one of them fails the
  // row. 0x6FFFFFFF is the last value below the OEM range and 0x70000000 the first inside it,
  // which pins the boundary from both sides.
  const struct {
    UINT32 Type;
    EFI_STATUS Want;
  } Cases[] = {
      {EfiBootServicesData, EFI_SUCCESS},      {EfiRuntimeServicesData, EFI_SUCCESS},
      {0x70000000U, EFI_SUCCESS},              {0x7FFFFFFFU, EFI_SUCCESS},  // OEM range.
      {0x80000000U, EFI_SUCCESS},              {0xFFFFFFFFU, EFI_SUCCESS},  // OS loader range.
      {EfiConventionalMemory, EFI_INVALID_PARAMETER}, {EfiPersistentMemory, EFI_INVALID_PARAMETER},
      {15, EFI_INVALID_PARAMETER},             {0x6FFFFFFFU, EFI_INVALID_PARAMETER},
  };
  for (const auto &Case : Cases) {
    VOID *Buffer = nullptr;
    EXPECT_EQ(gBS->AllocatePool(static_cast<EFI_MEMORY_TYPE>(Case.Type), 16, &Buffer), Case.Want) << std::hex << Case.Type;
    // Goes by the pointer and not by the expected status, so a buffer handed out for a type that
    // should be refused is still given back.
    if (Buffer != nullptr) {
      EXPECT_EQ(gBS->FreePool(Buffer), EFI_SUCCESS);
    }
    EFI_PHYSICAL_ADDRESS Pages = 0;
    EXPECT_EQ(gBS->AllocatePages(AllocateAnyPages, static_cast<EFI_MEMORY_TYPE>(Case.Type), 1, &Pages), Case.Want)
        << std::hex << Case.Type;
    if (Case.Want == EFI_SUCCESS) {
      EXPECT_EQ(gBS->FreePages(Pages, 1), EFI_SUCCESS);
    }
  }
}

TEST(MemoryTest, MemoryMapIsSortedAndShowsAllocatedPages) {
  EFI_PHYSICAL_ADDRESS Pages = 0;
  // These two pages are the marker looked for in the map: a known start, type and count.
  ASSERT_EQ(gBS->AllocatePages(AllocateAnyPages, EfiLoaderData, 2, &Pages), EFI_SUCCESS);
  UINTN Size = 0;
  UINTN Key = 0;
  UINTN DescriptorSize = 0;
  UINT32 Version = 0;
  // A size of 0 makes this a probe. The call fails, but it writes the number of bytes needed to
  // Size, which the vector is then sized from.
  ASSERT_EQ(gBS->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  // Descriptors may be larger than the struct, so the walk below steps by DescriptorSize. Indexing
  // an EFI_MEMORY_DESCRIPTOR array would drift off the entries as soon as the two sizes differ.
  EXPECT_GE(DescriptorSize, sizeof(EFI_MEMORY_DESCRIPTOR));
  std::vector<UINT8> Buffer(Size);
  ASSERT_EQ(gBS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer.data()), &Key,
                              &DescriptorSize, &Version),
            EFI_SUCCESS);
  EXPECT_EQ(Version, 1u);
  bool Found = false;
  UINT64 Previous = 0;
  for (UINTN Offset = 0; Offset < Size; Offset += DescriptorSize) {
    auto *Descriptor = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer.data() + Offset);
    // Previous starts at 0, so the first entry passes whatever its start is, and each later one
    // must not lie below its predecessor.
    EXPECT_GE(Descriptor->PhysicalStart, Previous);
    Previous = Descriptor->PhysicalStart;
    if (Descriptor->PhysicalStart == Pages) {
      // Start, type and count must all match. If the two pages were merged with a neighbour of the
      // same type, the count would differ and Found would stay false.
      Found = Descriptor->Type == EfiLoaderData && Descriptor->NumberOfPages == 2;
    }
  }
  EXPECT_TRUE(Found);
  // An allocation changes the key.
  UINTN NewKey = 0;
  // The change to the map is made here by releasing the two pages, and the second key is read
  // after it.
  ASSERT_EQ(gBS->FreePages(Pages, 2), EFI_SUCCESS);
  // Size is both input and output, and the last call left the bytes used in it. It goes back to
  // the full capacity of the buffer before the next call.
  Size = Buffer.size();
  ASSERT_EQ(gBS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer.data()), &NewKey,
                              &DescriptorSize, &Version),
            EFI_SUCCESS);
  EXPECT_NE(NewKey, Key);
  EXPECT_EQ(gBS->GetMemoryMap(nullptr, nullptr, &Key, &DescriptorSize, &Version), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer.data()), nullptr,
                              &DescriptorSize, &Version),
            EFI_INVALID_PARAMETER);
}

// Shared by the callback and the test. It is a global that keeps its value between tests, so the
// test sets it to 0 before creating the event.
int gExitNotified = 0;
VOID EFIAPI CountExit(EFI_EVENT, VOID *) { gExitNotified++; }

TEST(MemoryTest, ExitBootServicesWantsTheCurrentKeyAndHidesBootServiceVariables) {
  gExitNotified = 0;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, CountExit, nullptr, &Event), EFI_SUCCESS);
  EFI_GUID Vendor = TestGuid(90);
  char Data = 'x';
  // The two variables differ only in the runtime attribute, and that alone decides which of them
  // can still be read after the exit.
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"BsOnly"), &Vendor, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &Data),
            EFI_SUCCESS);
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"Runtime"), &Vendor,
                             EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 1, &Data),
            EFI_SUCCESS);
  UINTN Size = 0;
  UINTN Key = 0;
  UINTN DescriptorSize = 0;
  UINT32 Version = 0;
  // The event and the variables are set up before the map is read, because ExitBootServices
  // accepts only the key of the current map. Calls that change the map must not be added between
  // the second GetMemoryMap and the exit.
  ASSERT_EQ(gBS->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  std::vector<UINT8> Buffer(Size);
  ASSERT_EQ(gBS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer.data()), &Key,
                              &DescriptorSize, &Version),
            EFI_SUCCESS);
  // A stale key must be refused before the exit event is signalled: the count is still 0
  // afterwards, and a second try with the right key works.
  EXPECT_EQ(gBS->ExitBootServices(host::CoreImageHandle(), Key + 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gExitNotified, 0);
  ASSERT_EQ(gBS->ExitBootServices(host::CoreImageHandle(), Key), EFI_SUCCESS);
  EXPECT_EQ(gExitNotified, 1);
  // Two calls were made, one refused and one accepted, and the record holds 1.
  EXPECT_EQ(host::ExitBootServicesCalls().calls, 1u);
  UINTN DataSize = 1;
  EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"BsOnly"), &Vendor, nullptr, &DataSize, &Data), EFI_NOT_FOUND);
  EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"Runtime"), &Vendor, nullptr, &DataSize, &Data), EFI_SUCCESS);
  // After the exit a new variable without runtime access is refused, since nothing could read it
  // any more.
  EXPECT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"Late"), &Vendor, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &Data),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->CloseEvent(Event), EFI_SUCCESS);
}

TEST(MiscTest, ConfigurationTablesAreAddedReplacedAndRemoved) {
  EFI_GUID First = TestGuid(100);
  EFI_GUID Second = TestGuid(101);
  // Only the addresses of these two integers matter: they stand for tables and are told apart by
  // pointer.
  int TableA = 0;
  int TableB = 0;
  ASSERT_EQ(gBS->InstallConfigurationTable(&First, &TableA), EFI_SUCCESS);
  ASSERT_EQ(gBS->InstallConfigurationTable(&Second, &TableB), EFI_SUCCESS);
  // A count of exactly 2 also shows that the core starts this test with no tables installed.
  ASSERT_EQ(gST->NumberOfTableEntries, 2u);
  EXPECT_TRUE(gST->ConfigurationTable[0].VendorGuid == First);
  // Installing a known GUID again swaps the pointer in place: the count stays 2 and the entry
  // keeps index 0.
  ASSERT_EQ(gBS->InstallConfigurationTable(&First, &TableB), EFI_SUCCESS);
  EXPECT_EQ(gST->NumberOfTableEntries, 2u);
  EXPECT_EQ(gST->ConfigurationTable[0].VendorTable, &TableB);
  // A null table means removal. The array closes up, so Second moves from index 1 to index 0.
  ASSERT_EQ(gBS->InstallConfigurationTable(&First, nullptr), EFI_SUCCESS);
  ASSERT_EQ(gST->NumberOfTableEntries, 1u);
  EXPECT_TRUE(gST->ConfigurationTable[0].VendorGuid == Second);
  EXPECT_EQ(gBS->InstallConfigurationTable(&First, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(gBS->InstallConfigurationTable(nullptr, &TableA), EFI_INVALID_PARAMETER);
}

TEST(MiscTest, Crc32IsTheIeeeOne) {
  char Text[] = "123456789";
  UINT32 Crc = 0;
  // The length is 9 although the array has 10 bytes, because the terminating zero must stay out of
  // the sum. 0xCBF43926 is the standard check value of CRC-32 for these nine digits.
  ASSERT_EQ(gBS->CalculateCrc32(Text, 9, &Crc), EFI_SUCCESS);
  EXPECT_EQ(Crc, 0xCBF43926u);
  EXPECT_EQ(gBS->CalculateCrc32(nullptr, 9, &Crc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->CalculateCrc32(Text, 0, &Crc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->CalculateCrc32(Text, 9, nullptr), EFI_INVALID_PARAMETER);
}

// Images of the tests. What they saw is kept here.
struct Seen {
  EFI_HANDLE Handle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  // Stays false as long as Exit does not come back to the entry point that called it.
  bool AfterExit = false;
  int Unloads = 0;
} gSeen;

// DriverEntry installs this GUID with the address of gDriverInterface, and DriverUnload must name
// the same pair to remove it.
EFI_GUID gDriverProtocol = TestGuid(110);
int gDriverInterface = 0;

// Records its handle and loaded-image protocol, then leaves through Exit with a status and a text.
// Those two must come out of StartImage, so the EFI_SUCCESS at the end has to stay invisible to
// the test.
EFI_STATUS EFIAPI ApplicationEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gSeen.Handle = ImageHandle;
  EXPECT_EQ(SystemTable, gST);
  EXPECT_EQ(SystemTable->BootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid,
                                                      reinterpret_cast<VOID **>(&gSeen.Loaded)),
            EFI_SUCCESS);
  static const char16_t Reason[] = u"no disk";
  VOID *ExitData = nullptr;
  // The exit data comes from the pool because whoever receives it releases it with FreePool.
  // Passing the static array itself would break that. Its size is 16 bytes: seven characters and
  // the terminator, two bytes each.
  EXPECT_EQ(gBS->AllocatePool(EfiBootServicesData, sizeof(Reason), &ExitData), EFI_SUCCESS);
  std::memcpy(ExitData, Reason, sizeof(Reason));
  gBS->Exit(ImageHandle, EFI_NOT_FOUND, sizeof(Reason), static_cast<CHAR16 *>(ExitData));
  gSeen.AfterExit = true;  // Never reached: Exit returns from StartImage.
  return EFI_SUCCESS;
}

// Reached through the Unload pointer that DriverEntry sets. It takes the protocol off the image
// handle again, the same handle that DriverEntry put it on.
EFI_STATUS EFIAPI DriverUnload(EFI_HANDLE ImageHandle) {
  gSeen.Unloads++;
  return gBS->UninstallProtocolInterface(ImageHandle, &gDriverProtocol, &gDriverInterface);
}

EFI_STATUS EFIAPI DriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)),
            EFI_SUCCESS);
  // Without this pointer UnloadImage would have no driver code to call, and the protocol would not
  // be taken back.
  Loaded->Unload = DriverUnload;
  // A handle that is not null makes the install add to it, while a null one would create a new
  // handle. The copy is there because the call takes the handle by pointer.
  EFI_HANDLE Handle = ImageHandle;
  return gBS->InstallProtocolInterface(&Handle, &gDriverProtocol, EFI_NATIVE_INTERFACE, &gDriverInterface);
}

EFI_STATUS EFIAPI FailingDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_DEVICE_ERROR; }

EFI_STATUS EFIAPI ExitOtherImage(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  // Exit names the running image only; the core's own image is refused.
  EXPECT_EQ(gBS->Exit(host::CoreImageHandle(), EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
  // The level is raised and deliberately not lowered in this function, so that the caller can
  // check that it is back at TPL_APPLICATION after StartImage.
  EFI_TPL Old = gBS->RaiseTPL(TPL_NOTIFY);
  (void)Old;
  gBS->Exit(ImageHandle, EFI_ABORTED, 0, nullptr);  // Leaves at TPL_NOTIFY: StartImage restores it.
  return EFI_SUCCESS;
}

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // gSeen is global, so what an earlier test recorded has to be wiped before each image test.
    gSeen = Seen();
    mDevicePath = DevicePathBuilder().Node(1).Build();
    // The handle database keeps the pointer to the path, not the bytes, so the path lives in a
    // member that lasts as long as the test. mDevice starts out null, which makes the core create
    // the handle.
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&mDevice, &gEfiDevicePathProtocolGuid, AsPath(mDevicePath),
                                                     nullptr),
              EFI_SUCCESS);
  }
  // Loads by path alone, with no source buffer, and checks the status against Want. It returns
  // what LoadImage wrote, or null if it wrote nothing, so callers expecting a refusal can ignore
  // the result.
  EFI_HANDLE Load(const std::vector<UINT8> &FullPath, EFI_STATUS Want = EFI_SUCCESS) {
    std::vector<UINT8> Path = FullPath;
    EFI_HANDLE Image = nullptr;
    EXPECT_EQ(gBS->LoadImage(FALSE, host::CoreImageHandle(), AsPath(Path), nullptr, 0, &Image), Want);
    return Image;
  }
  std::vector<UINT8> mDevicePath;
  EFI_HANDLE mDevice = nullptr;
};

TEST_F(ImageTest, ApplicationExitsWithItsStatusAndDataAndIsUnloaded) {
  host::HostImage App;
  App.name = "App";
  App.entry = ApplicationEntry;
  App.kind = host::ImageKind::Application;
  App.device = mDevice;
  // Holds only the part below the device. The load path is node 1, which leads to mDevice,
  // followed by node 7, which must match this one.
  App.filePath = DevicePathBuilder().Node(7).Build();
  ASSERT_EQ(host::RegisterImage(App), EFI_SUCCESS);
  EFI_HANDLE Image = Load(DevicePathBuilder().Node(1).Node(7).Build());
  ASSERT_NE(Image, nullptr);

  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)), EFI_SUCCESS);
  EXPECT_EQ(Loaded->Revision, static_cast<UINT32>(EFI_LOADED_IMAGE_PROTOCOL_REVISION));
  EXPECT_EQ(Loaded->ParentHandle, host::CoreImageHandle());
  EXPECT_EQ(Loaded->DeviceHandle, mDevice);
  EXPECT_EQ(Loaded->ImageCodeType, EfiLoaderCode);
  ASSERT_NE(Loaded->FilePath, nullptr);
  EXPECT_EQ(Loaded->FilePath->Type, HARDWARE_DEVICE_PATH);

  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  // EFI_NOT_FOUND is the status the application gave to Exit, passed on by StartImage. It does not
  // mean that the image was missing.
  EXPECT_EQ(gBS->StartImage(Image, &ExitDataSize, &ExitData), EFI_NOT_FOUND);
  EXPECT_EQ(gSeen.Handle, Image);
  EXPECT_FALSE(gSeen.AfterExit);
  ASSERT_NE(ExitData, nullptr);
  EXPECT_EQ(std::u16string(ExitData), u"no disk");
  EXPECT_EQ(ExitDataSize, sizeof(u"no disk"));
  // The caller owns exit data that it asked for and has to free it.
  EXPECT_EQ(gBS->FreePool(ExitData), EFI_SUCCESS);
  // An application is unloaded when it returns: its handle is gone.
  VOID *Interface = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, &Interface), EFI_INVALID_PARAMETER);

  // Without an exit-data pointer the core frees the data itself (the pool check would see a leak).
  Image = Load(DevicePathBuilder().Node(1).Node(7).Build());
  // The registration outlives the unloaded image, so the same path can be loaded and started a
  // second time.
  EXPECT_EQ(gBS->StartImage(Image, nullptr, nullptr), EFI_NOT_FOUND);
}

TEST_F(ImageTest, DriverStaysLoadedUntilItsUnloadRuns) {
  host::HostImage Driver;
  Driver.name = "Driver";
  Driver.entry = DriverEntry;
  Driver.content = {'M', 'Z', 1, 2, 3};
  ASSERT_EQ(host::RegisterImage(Driver), EFI_SUCCESS);
  // The copy has the same bytes at another address, so the image has to be recognised by content
  // and not by pointer. No device path is given here.
  std::vector<UINT8> Buffer = Driver.content;
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(gBS->LoadImage(FALSE, host::CoreImageHandle(), nullptr, Buffer.data(), Buffer.size(), &Image), EFI_SUCCESS);
  // The entry point returns success and the image stays loaded. That differs from the application
  // above, which is gone once StartImage returns.
  ASSERT_EQ(gBS->StartImage(Image, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gBS->StartImage(Image, nullptr, nullptr), EFI_INVALID_PARAMETER);  // Started once only.
  VOID *Interface = nullptr;
  EXPECT_EQ(gBS->LocateProtocol(&gDriverProtocol, nullptr, &Interface), EFI_SUCCESS);
  // Runs DriverUnload first. The counter shows that it ran once, and the failing lookup shows that
  // the protocol is gone. The second UnloadImage then meets a handle that is no longer an image.
  ASSERT_EQ(gBS->UnloadImage(Image), EFI_SUCCESS);
  EXPECT_EQ(gSeen.Unloads, 1);
  EXPECT_EQ(gBS->LocateProtocol(&gDriverProtocol, nullptr, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(gBS->UnloadImage(Image), EFI_INVALID_PARAMETER);
}

TEST_F(ImageTest, FailingDriverIsUnloadedAndExitRestoresTheTpl) {
  host::HostImage Failing;
  Failing.name = "Failing";
  Failing.entry = FailingDriverEntry;
  Failing.device = mDevice;
  Failing.filePath = DevicePathBuilder().Node(8).Build();
  host::HostImage Exiting;
  Exiting.name = "Exiting";
  Exiting.entry = ExitOtherImage;
  Exiting.device = mDevice;
  Exiting.filePath = DevicePathBuilder().Node(9).Build();
  ASSERT_EQ(host::RegisterImage(Failing), EFI_SUCCESS);
  ASSERT_EQ(host::RegisterImage(Exiting), EFI_SUCCESS);

  EFI_HANDLE Image = Load(DevicePathBuilder().Node(1).Node(8).Build());
  // An entry point that returns an error gets its driver unloaded inside StartImage, so the
  // UnloadImage that follows has nothing left to unload.
  EXPECT_EQ(gBS->StartImage(Image, nullptr, nullptr), EFI_DEVICE_ERROR);
  EXPECT_EQ(gBS->UnloadImage(Image), EFI_INVALID_PARAMETER);

  Image = Load(DevicePathBuilder().Node(1).Node(9).Build());
  EXPECT_EQ(gBS->StartImage(Image, nullptr, nullptr), EFI_ABORTED);
  EXPECT_EQ(host::CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));

  // A loaded image that never started is unloaded by Exit, and by UnloadImage.
  Image = Load(DevicePathBuilder().Node(1).Node(9).Build());
  // Exit returns to its caller here, because the image is not running and there is no StartImage
  // to go back to.
  EXPECT_EQ(gBS->Exit(Image, EFI_SUCCESS, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gBS->StartImage(Image, nullptr, nullptr), EFI_INVALID_PARAMETER);
  Image = Load(DevicePathBuilder().Node(1).Node(9).Build());
  EXPECT_EQ(gBS->UnloadImage(Image), EFI_SUCCESS);
}

TEST_F(ImageTest, LoadImageRefusals) {
  host::HostImage Bad;
  Bad.name = "Bad";
  EXPECT_EQ(host::RegisterImage(Bad), EFI_INVALID_PARAMETER);  // No entry point.
  Bad.entry = FailingDriverEntry;
  // The last two bytes are the node length, low byte first: 2, while the header alone takes 4. The
  // entry point is set by now, so only the path can cause the refusal.
  Bad.filePath = {HARDWARE_DEVICE_PATH, 1, 2, 0};  // A node shorter than its header.
  EXPECT_EQ(host::RegisterImage(Bad), EFI_INVALID_PARAMETER);

  // Node 1 does lead to a device, but no image is registered there under node 5.
  Load(DevicePathBuilder().Node(1).Node(5).Build(), EFI_NOT_FOUND);
  EFI_HANDLE Image = nullptr;
  char Junk[] = "not an image";
  // Bytes that match no image give EFI_LOAD_ERROR, while the next call, with neither a path nor a
  // buffer, gives EFI_NOT_FOUND.
  EXPECT_EQ(gBS->LoadImage(FALSE, host::CoreImageHandle(), nullptr, Junk, sizeof(Junk), &Image), EFI_LOAD_ERROR);
  EXPECT_EQ(gBS->LoadImage(FALSE, host::CoreImageHandle(), nullptr, nullptr, 0, &Image), EFI_NOT_FOUND);
  // mDevice is a valid handle but not an image, so it cannot be a parent. The calls below use it
  // the same way: the refusal comes from its kind and not from a bad pointer.
  EXPECT_EQ(gBS->LoadImage(FALSE, mDevice, nullptr, Junk, sizeof(Junk), &Image), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->LoadImage(FALSE, host::CoreImageHandle(), nullptr, Junk, sizeof(Junk), nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->StartImage(mDevice, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->UnloadImage(mDevice), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->UnloadImage(host::CoreImageHandle()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->Exit(mDevice, EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
