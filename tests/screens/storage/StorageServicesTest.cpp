// Whether a drive's controller is a separate AHCI or NVMe controller, controller names from the
// drivers' component-name protocols, and the platform type of the hardware monitor.
#include "host/am4/Am4Board.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Protocol/ComponentName.h"
#include "platform/Protocol/PciIo.h"
#include "screens/storage/StorageServices.h"
#include "tests/screens/ServicesTestSupport.h"

namespace {

using namespace services_test;

EFI_DEVICE_PATH_PROTOCOL *PathOf(EFI_HANDLE handle) {
  VOID *path = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(handle, &gEfiDevicePathProtocolGuid, &path), EFI_SUCCESS);
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
}

TEST(IsOtherStorageController, OnlyAhciAndNvmeControllersBesideTheChipsetsSata) {
  ASSERT_EQ(host::am4::InstallAm4Board(host::am4::DefaultAm4Board()), EFI_SUCCESS);
  // The board's drives: chipset SATA (0-2), processor SATA (3), NVMe (4).
  const bool expected[] = {false, false, false, true, true};
  for (size_t i = 0; i < host::am4::DriveCount(); i++) {
    EXPECT_EQ(IsOtherStorageController(PathOf(host::am4::Drive(i).handle)) != FALSE, expected[i]) << i;
  }
  EXPECT_FALSE(IsOtherStorageController(PathOf(host::am4::PciHandle(1, 0, 0))));  // Graphics.
  EXPECT_TRUE(IsOtherStorageController(PathOf(host::am4::PciHandle(2, 0, 0))));   // The NVMe controller.
  EXPECT_FALSE(IsOtherStorageController(nullptr));
  // A path that reaches no PCI I/O.
  struct {
    EFI_DEVICE_PATH_PROTOCOL end;
  } lonely = {{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}}};
  EXPECT_FALSE(IsOtherStorageController(&lonely.end));

  // Every chipset id in every mode is the chipset's; another id of the same class is not, and
  // neither is an id of the list on another function.
  uint8_t *sata = host::am4::PciConfig(3, 0, 1);
  for (uint16_t id : {0x43B5, 0x43B6, 0x43B7, 0x43B8, 0x43BD, 0x43C8, 0x43C9}) {
    sata[2] = static_cast<uint8_t>(id);
    sata[3] = static_cast<uint8_t>(id >> 8);
    EXPECT_EQ(IsOtherStorageController(PathOf(host::am4::Drive(0).handle)) != FALSE, id == 0x43C9) << std::hex << id;
  }
  uint8_t *processor = host::am4::PciConfig(4, 0, 2);
  processor[2] = 0xC8;
  processor[3] = 0x43;
  EXPECT_TRUE(IsOtherStorageController(PathOf(host::am4::Drive(3).handle)));
  // RAID (0x0104) is not AHCI.
  processor[0x0A] = 0x04;
  EXPECT_FALSE(IsOtherStorageController(PathOf(host::am4::Drive(3).handle)));
}

// A driver that names the controllers it manages in some languages.
struct NamingDriver {
  EFI_HANDLE image = nullptr;
  EFI_COMPONENT_NAME2_PROTOCOL names{};
  bool older = false;  // Installed as the older component name protocol.
  std::vector<std::string> languages;
  EFI_HANDLE child = nullptr;  // The child it names, or null: the controller.
  static inline std::vector<NamingDriver *> all;
  std::vector<std::string> asked;

  static EFI_STATUS EFIAPI Name(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                CHAR8 *Language, CHAR16 **Out) {
    for (NamingDriver *d : all) {
      if (&d->names != This) continue;
      d->asked.push_back(Language);
      if (Child != d->child) return EFI_UNSUPPORTED;
      for (const std::string &l : d->languages) {
        if (l == Language) {
          *Out = const_cast<CHAR16 *>(d->child != nullptr ? u"Port 0 drive" : u"AHCI Controller");
          return EFI_SUCCESS;
        }
      }
    }
    return EFI_UNSUPPORTED;
  }

  NamingDriver(bool older, std::vector<std::string> languages) : older(older), languages(std::move(languages)) {
    names.GetControllerName = Name;
    all.push_back(this);
    EXPECT_EQ(gBS->InstallProtocolInterface(&image, older ? &gEfiComponentNameProtocolGuid : &gEfiComponentName2ProtocolGuid,
                                            EFI_NATIVE_INTERFACE, &names),
              EFI_SUCCESS);
  }
  ~NamingDriver() { std::erase(all, this); }
};

EFI_GUID kMarker = {0x5A1D0040, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};

TEST(GetControllerName, AsksTheDriversThatOpenedTheController) {
  int markerInterface = 0;
  EFI_HANDLE controller = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&controller, &kMarker, EFI_NATIVE_INTERFACE, &markerInterface), EFI_SUCCESS);
  CHAR16 *name = const_cast<CHAR16 *>(u"unchanged");
  UINT8 asChild = 9;
  EXPECT_FALSE(GetControllerName(controller, nullptr, &name, &asChild));
  EXPECT_EQ(Narrow(name), "unchanged");
  EXPECT_EQ(asChild, 0);

  // The driver offers only "en" of the newer protocol: "en-US" is asked first.
  NamingDriver english(false, {"en"});
  VOID *opened = nullptr;
  ASSERT_EQ(gBS->OpenProtocol(controller, &kMarker, &opened, english.image, controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  ASSERT_TRUE(GetControllerName(controller, nullptr, &name, &asChild));
  EXPECT_EQ(Narrow(name), "AHCI Controller");
  EXPECT_EQ(asChild, 0);
  EXPECT_EQ(english.asked, (std::vector<std::string>{"en-US", "en"}));
  ASSERT_EQ(gBS->CloseProtocol(controller, &kMarker, english.image, controller), EFI_SUCCESS);

  // A driver with only the older protocol is asked in "eng".
  NamingDriver older(true, {"eng"});
  ASSERT_EQ(gBS->OpenProtocol(controller, &kMarker, &opened, older.image, controller, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  name = nullptr;
  ASSERT_TRUE(GetControllerName(controller, nullptr, &name, nullptr));
  EXPECT_EQ(Narrow(name), "AHCI Controller");
  EXPECT_EQ(older.asked, (std::vector<std::string>{"eng"}));

  // A child: the entry opened for that child names it, and says so.
  EFI_HANDLE child = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&child, &kMarker, EFI_NATIVE_INTERFACE, &markerInterface), EFI_SUCCESS);
  NamingDriver parent(false, {"en-US"});
  parent.child = child;
  ASSERT_EQ(gBS->OpenProtocol(controller, &kMarker, &opened, parent.image, child,
                              EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_SUCCESS);
  asChild = 0;
  ASSERT_TRUE(GetControllerName(controller, child, &name, &asChild));
  EXPECT_EQ(Narrow(name), "Port 0 drive");
  EXPECT_EQ(asChild, 1);
  // No such handle: ProtocolsPerHandle's failure is a plain false.
  EXPECT_FALSE(GetControllerName(reinterpret_cast<EFI_HANDLE>(0x1234), nullptr, &name, &asChild));
}

TEST(ReadPlatformType, LowNibbleAndBitSeven) {
  struct Case {
    uint8_t reg, type, flag;
  } cases[] = {{0x82, 2, 1}, {0x01, 1, 0}, {0x03, 3, 0}, {0xFF, 15, 1}, {0x70, 0, 0}};
  for (const Case &c : cases) {
    host::ShutdownCore();
    host::BootCore();
    host::am4::Am4Description board = host::am4::DefaultAm4Board();
    board.monitor.platformType = c.reg;
    ASSERT_EQ(host::am4::InstallAm4Board(board), EFI_SUCCESS);
    UINT8 type = 0xEE, flag = 0xEE;
    EXPECT_EQ(ReadPlatformType(&type, &flag), EFI_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(ReadPlatformType(nullptr, nullptr), EFI_SUCCESS);
  }
  host::ShutdownCore();
  host::BootCore();
  UINT8 type = 0xEE, flag = 0xEE;
  EXPECT_EQ(ReadPlatformType(&type, &flag), EFI_NOT_FOUND);  // No monitor: nothing read.
  EXPECT_EQ(type, 0);
  EXPECT_EQ(flag, 0);
}

}  // namespace
