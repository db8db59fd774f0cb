// Device path helpers: bounded validation against malformed paths, copies and appends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/HostPool.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

namespace {

using Bytes = std::vector<UINT8>;

// Writes Length into the header exactly as given, low byte first, even when it is below the header
// size. In that case the fill loop does not run and the node is four bytes with a false length,
// which is how the malformed cases are made.
void AddNode(Bytes &Path, UINT8 Type, UINT8 SubType, UINTN Length, UINT8 Fill = 0xAB) {
  Path.push_back(Type);
  Path.push_back(SubType);
  Path.push_back(static_cast<UINT8>(Length & 0xFF));
  Path.push_back(static_cast<UINT8>(Length >> 8));
  for (UINTN Index = 4; Index < Length; Index++) Path.push_back(Fill);
}

void AddEnd(Bytes &Path) { AddNode(Path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4); }

// PciRoot(0)/Pci(0x1F,0x2)/end: 12 + 6 + 4 bytes.
Bytes SataControllerPath() {
  Bytes Path;
  AddNode(Path, ACPI_DEVICE_PATH, ACPI_DP, sizeof(ACPI_HID_DEVICE_PATH), 0);
  AddNode(Path, HARDWARE_DEVICE_PATH, HW_PCI_DP, sizeof(PCI_DEVICE_PATH), 0x1F);
  AddEnd(Path);
  return Path;
}

// Views the vector's bytes in place. The pointer holds while the vector lives and is not resized;
// a temporary passed here lasts until the end of the full expression.
const EFI_DEVICE_PATH_PROTOCOL *AsPath(const Bytes &Path) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
}

TEST(DevicePathLib, SizeOfWellFormedPaths) {
  Bytes Path = SataControllerPath();
  EXPECT_TRUE(IsDevicePathValid(AsPath(Path), Path.size()));
  EXPECT_EQ(GetDevicePathSize(AsPath(Path)), 22u);
  EXPECT_EQ(GetDevicePathSize(AsPath(Path), Path.size()), 22u);

  Bytes EndOnly;
  AddEnd(EndOnly);
  // The smallest valid path: the bound equals the four bytes of the end node, so a check that
  // demanded more room would fail here.
  EXPECT_EQ(GetDevicePathSize(AsPath(EndOnly), 4), 4u);

  // Two instances: the instance end is an ordinary node of the walk.
  Bytes TwoInstances;
  AddNode(TwoInstances, HARDWARE_DEVICE_PATH, HW_PCI_DP, 6);
  AddNode(TwoInstances, END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4);
  AddNode(TwoInstances, HARDWARE_DEVICE_PATH, HW_PCI_DP, 6);
  AddEnd(TwoInstances);
  // 6 + 4 + 6 + 4 bytes: both instances and both end nodes count.
  EXPECT_EQ(GetDevicePathSize(AsPath(TwoInstances), TwoInstances.size()), 20u);
  EXPECT_EQ(GetDevicePathSize(nullptr), 0u);
}

// MaxSize is the bound handed to the checks and can be smaller than Path, so a case may cut the
// path short while the memory behind it stays readable. 0 selects the default bound.
struct MalformedCase {
  const char *Name;
  Bytes Path;
  UINTN MaxSize;
};

TEST(DevicePathLib, RefusesMalformedPaths) {
  std::vector<MalformedCase> Cases;
  {
    Bytes Path;
    AddNode(Path, HARDWARE_DEVICE_PATH, HW_PCI_DP, 0);  // Would loop forever.
    // Zeros fill the rest of the bound, so no end node turns up further on.
    Path.resize(32, 0);
    Cases.push_back({"zero-length-node", Path, Path.size()});
  }
  {
    Bytes Path;
    // A length of 3 would place the next node inside this node's own header.
    AddNode(Path, HARDWARE_DEVICE_PATH, HW_PCI_DP, 3);
    AddEnd(Path);
    Cases.push_back({"node-shorter-than-header", Path, Path.size()});
  }
  {
    Bytes Path;
    // The nodes fill the 12 bytes exactly, so the walk arrives at the bound with no room for
    // another header.
    AddNode(Path, HARDWARE_DEVICE_PATH, HW_PCI_DP, 6);
    AddNode(Path, HARDWARE_DEVICE_PATH, HW_PCI_DP, 6);
    Cases.push_back({"missing-end-node", Path, Path.size()});
  }
  {
    Bytes Path;
    AddNode(Path, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 40);
    AddEnd(Path);
    // The node claims 40 bytes and the buffer holds them, but the bound is 20. The refusal must
    // come from the bound.
    Cases.push_back({"node-past-bound", Path, 20});
  }
  {
    Bytes Path = SataControllerPath();
    // The end node starts at offset 18 and needs four bytes, while a bound of 21 leaves three.
    Cases.push_back({"end-node-past-bound", Path, Path.size() - 1});
  }
  {
    Bytes Path;
    AddNode(Path, HARDWARE_DEVICE_PATH, HW_PCI_DP, 6);
    // An end node has to be exactly 4 bytes long; this one claims 8 and does have the bytes.
    AddNode(Path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 8);
    Cases.push_back({"long-end-node", Path, Path.size()});
  }
  {
    // Nodes of 0xFFFF bytes that never end: the default bound stops the walk.
    Bytes Path;
    // Three nodes make 196605 bytes, all present in the buffer along with a proper end node, so
    // the size alone is the reason to refuse.
    for (int Index = 0; Index < 3; Index++) AddNode(Path, MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, 0xFFFF, 0);
    AddEnd(Path);
    Cases.push_back({"longer-than-default-bound", Path, 0});
  }
  for (const MalformedCase &Case : Cases) {
    EXPECT_FALSE(IsDevicePathValid(AsPath(Case.Path), Case.MaxSize)) << Case.Name;
    EXPECT_EQ(GetDevicePathSize(AsPath(Case.Path), Case.MaxSize), 0u) << Case.Name;
  }
  // Cases[0] must stay the zero-length node. A malformed path is refused as the source of a copy
  // and on either side of an append.
  EXPECT_EQ(DuplicateDevicePath(AsPath(Cases[0].Path)), nullptr);
  EXPECT_EQ(AppendDevicePath(AsPath(SataControllerPath()), AsPath(Cases[0].Path)), nullptr);
  EXPECT_EQ(AppendDevicePathNode(AsPath(Cases[0].Path), AsPath(SataControllerPath())), nullptr);
}

TEST(DevicePathLib, DuplicateAndAppend) {
  Bytes Controller = SataControllerPath();
  EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePath(AsPath(Controller));
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(std::memcmp(Copy, Controller.data(), Controller.size()), 0);

  Bytes Sata;
  AddNode(Sata, MESSAGING_DEVICE_PATH, MSG_SATA_DP, sizeof(SATA_DEVICE_PATH), 0);
  AddEnd(Sata);
  // Joining drops the end node of the first path: 18 bytes of nodes, the 10-byte SATA node and one
  // end node make 32. The SATA node therefore starts at offset 18.
  EFI_DEVICE_PATH_PROTOCOL *Joined = AppendDevicePath(Copy, AsPath(Sata));
  ASSERT_NE(Joined, nullptr);
  EXPECT_EQ(GetDevicePathSize(Joined), 18u + 10u + 4u);
  EXPECT_EQ(std::memcmp(Joined, Controller.data(), 18), 0);
  EXPECT_EQ(DevicePathSubType(reinterpret_cast<UINT8 *>(Joined) + 18), MSG_SATA_DP);

  // Takes one node and supplies the end node itself. Sata holds a single node, so the result must
  // equal the joined path byte for byte.
  EFI_DEVICE_PATH_PROTOCOL *WithNode = AppendDevicePathNode(Copy, AsPath(Sata));
  ASSERT_NE(WithNode, nullptr);
  EXPECT_EQ(GetDevicePathSize(WithNode), GetDevicePathSize(Joined));
  EXPECT_EQ(std::memcmp(WithNode, Joined, GetDevicePathSize(Joined)), 0);

  // Two null paths still give a usable path, the bare end node, instead of null.
  EFI_DEVICE_PATH_PROTOCOL *EndOnly = AppendDevicePath(nullptr, nullptr);
  ASSERT_NE(EndOnly, nullptr);
  EXPECT_EQ(GetDevicePathSize(EndOnly), 4u);
  EXPECT_TRUE(IsDevicePathEnd(EndOnly));

  // A null path counts as empty: 10 bytes of node plus 4 of end node.
  EFI_DEVICE_PATH_PROTOCOL *NodeOnly = AppendDevicePathNode(nullptr, AsPath(Sata));
  ASSERT_NE(NodeOnly, nullptr);
  EXPECT_EQ(GetDevicePathSize(NodeOnly), 14u);

  Bytes ShortNode;
  AddNode(ShortNode, MESSAGING_DEVICE_PATH, MSG_SATA_DP, 2);
  EXPECT_EQ(AppendDevicePathNode(Copy, AsPath(ShortNode)), nullptr);

  // With the allocation made to fail, the append must report null. Copy is untouched by this and
  // by the earlier appends, so it is still freed below.
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(AppendDevicePath(Copy, AsPath(Sata)), nullptr);

  FreePoolAndClear(&Copy);
  FreePoolAndClear(&Joined);
  FreePoolAndClear(&WithNode);
  FreePoolAndClear(&EndOnly);
  FreePoolAndClear(&NodeOnly);
}

// One path of 0x9004 bytes is accepted, but joining two would need 0x9000 + 0x9000 + 4 = 0x12004.
// Inputs that are valid on their own must not produce a path that the default bound would then
// refuse.
TEST(DevicePathLib, AppendRefusesResultsPastTheBound) {
  Bytes Big;
  AddNode(Big, MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, 0x9000, 0);
  AddEnd(Big);
  EXPECT_EQ(GetDevicePathSize(AsPath(Big)), 0x9004u);
  EXPECT_EQ(AppendDevicePath(AsPath(Big), AsPath(Big)), nullptr);
}

// The handle stores the pointer to Controller's bytes, so the vector must stay unchanged and alive
// until the interface is uninstalled at the end.
TEST(DevicePathLib, FileDevicePathOnAHandle) {
  Bytes Controller = SataControllerPath();
  EFI_HANDLE Device = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Device, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                          Controller.data()),
            EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *OnDevice = FileDevicePath(Device, u"\\A.EFI");
  ASSERT_NE(OnDevice, nullptr);
  // Controller nodes 18, file node header 4, seven UTF-16 units with the terminator 14, end node
  // 4.
  EXPECT_EQ(GetDevicePathSize(OnDevice), 18u + 4u + 14u + 4u);
  EXPECT_EQ(std::memcmp(OnDevice, Controller.data(), 18), 0);
  FreePoolAndClear(&OnDevice);
  EXPECT_EQ(gBS->UninstallProtocolInterface(Device, &gEfiDevicePathProtocolGuid, Controller.data()), EFI_SUCCESS);
}

TEST(DevicePathLib, FileDevicePathWithoutDevicePathOnHandle) {
  // Without a device path on the device, the result is the file node alone.
  EFI_DEVICE_PATH_PROTOCOL *Path = FileDevicePath(nullptr, u"\\EFI\\BOOT");
  ASSERT_NE(Path, nullptr);
  EXPECT_EQ(DevicePathType(Path), MEDIA_DEVICE_PATH);
  EXPECT_EQ(DevicePathSubType(Path), MEDIA_FILEPATH_DP);
  // Nine characters and the terminator take 20 bytes behind the 4-byte header.
  EXPECT_EQ(DevicePathNodeLength(Path), 4u + 20u);
  EXPECT_EQ(std::u16string(reinterpret_cast<FILEPATH_DEVICE_PATH *>(Path)->PathName), u"\\EFI\\BOOT");
  EXPECT_TRUE(IsDevicePathEnd(NextDevicePathNode(Path)));
  FreePoolAndClear(&Path);
  EXPECT_EQ(FileDevicePath(nullptr, nullptr), nullptr);
  EXPECT_EQ(DevicePathFromHandle(nullptr), nullptr);

  // Makes a lone node with no end node, so it is measured by its node length and not by a path
  // walk. 20 is the header plus one GUID; the length of 3 below cannot hold a header and gives
  // null.
  EFI_DEVICE_PATH_PROTOCOL *Node = CreateDeviceNode(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, 20);
  ASSERT_NE(Node, nullptr);
  EXPECT_EQ(DevicePathNodeLength(Node), 20u);
  FreePoolAndClear(&Node);
  EXPECT_EQ(CreateDeviceNode(1, 1, 3), nullptr);
}

}  // namespace
