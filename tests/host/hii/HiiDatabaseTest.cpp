// The HII database: package lists in and out, listing, malformed lists, notifications and
// keyboard layouts.
#include <algorithm>
#include <cstring>

#include "host/hii/HiiTestDriver.h"
#include "tests/host/hii/HiiTestSupport.h"

namespace hiitest {
namespace {

using namespace host::hii;

// The smallest forms package the tests need: a formset with one form. The two End() calls close
// the form and then the formset.
std::vector<UINT8> FormsOnly() {
  IfrBuilder Ifr;
  Ifr.FormSet(kListA, 1, 2, gEfiHiiPlatformSetupFormsetGuid).Form(1, 1).End().End();
  return Ifr.Package();
}

// The body starts with the raw GUID bytes, where a GUID package is expected to carry its identity.
// Data comes last, so back() on the package tells apart two packages that are otherwise alike.
std::vector<UINT8> GuidPackage(const EFI_GUID &Guid, UINT8 Data) {
  std::vector<UINT8> Body(reinterpret_cast<const UINT8 *>(&Guid),
                          reinterpret_cast<const UINT8 *>(&Guid) + sizeof(Guid));
  Body.push_back(Data);
  return MakePackage(EFI_HII_PACKAGE_TYPE_GUID, Body);
}

// Asks for the size first and fetches the handles with a second call. Status receives the result
// of the size query, so a caller sees EFI_BUFFER_TOO_SMALL when something matches and
// EFI_NOT_FOUND when nothing does.
std::vector<EFI_HII_HANDLE> List(EFI_HII_DATABASE_PROTOCOL *Db, UINT8 Type, const EFI_GUID *Guid,
                                 EFI_STATUS *Status = nullptr) {
  UINTN Size = 0;
  EFI_STATUS First = Db->ListPackageLists(Db, Type, Guid, &Size, nullptr);
  if (Status != nullptr) {
    *Status = First;
  }
  if (First != EFI_BUFFER_TOO_SMALL) {
    return {};
  }
  // Size counts bytes, not handles.
  std::vector<EFI_HII_HANDLE> Handles(Size / sizeof(EFI_HII_HANDLE));
  EXPECT_EQ(Db->ListPackageLists(Db, Type, Guid, &Size, Handles.data()), EFI_SUCCESS);
  return Handles;
}

// Returns the exported bytes of one list, or of all lists joined when Handle is null. It uses
// EXPECT because the ASSERT macros cannot be used in a function that returns a value.
std::vector<UINT8> Export(EFI_HII_DATABASE_PROTOCOL *Db, EFI_HII_HANDLE Handle) {
  UINTN Size = 0;
  EXPECT_EQ(Db->ExportPackageLists(Db, Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<UINT8> Out(Size);
  EXPECT_EQ(Db->ExportPackageLists(Db, Handle, &Size,
                                   reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Out.data())),
            EFI_SUCCESS);
  // The second call must report the same size as the query, or the buffer would have a tail that
  // nobody wrote.
  EXPECT_EQ(Size, Out.size());
  return Out;
}

using HiiDatabaseTest = HiiFixture;

TEST_F(HiiDatabaseTest, ExportGivesBackThePackagesWithAnEndPackage) {
  std::vector<UINT8> Original =
      MakePackageList(kListA, {FormsOnly(), MakeStringPackage("en-US", {u"One", u"Two"})});
  EFI_HII_HANDLE Handle = Add(Original);
  // The comparison covers every byte: order of packages, lengths and the END package.
  EXPECT_EQ(Export(mDb, Handle), Original);

  // A list with a driver handle gets the driver's device path as a package of its own.
  HiiTestDriver Driver;
  ASSERT_EQ(Driver.Start(), EFI_SUCCESS);
  std::vector<UINT8> Exported = Export(mDb, Driver.HiiHandle());
  std::vector<UINT8> PathPackage = MakePackage(EFI_HII_PACKAGE_DEVICE_PATH, Driver.DevicePath());
  ASSERT_GT(Exported.size(), Driver.Packages().size());
  // The growth is exactly one device path package. The search that follows accepts it anywhere in
  // the list, so its position is not fixed by this test.
  EXPECT_EQ(Exported.size(), Driver.Packages().size() + PathPackage.size());
  EXPECT_TRUE(std::search(Exported.begin(), Exported.end(), PathPackage.begin(), PathPackage.end()) !=
              Exported.end());

  EFI_HANDLE Owner = nullptr;
  EXPECT_EQ(mDb->GetPackageListHandle(mDb, Driver.HiiHandle(), &Owner), EFI_SUCCESS);
  EXPECT_EQ(Owner, Driver.DriverHandle());
  // This list was added without a driver, which is not an error: the call succeeds and overwrites
  // the earlier Owner with null.
  EXPECT_EQ(mDb->GetPackageListHandle(mDb, Handle, &Owner), EFI_SUCCESS);
  EXPECT_EQ(Owner, nullptr);
  // An unknown handle is an invalid parameter here, whereas removing or exporting a list that is
  // gone gives EFI_NOT_FOUND.
  EXPECT_EQ(mDb->GetPackageListHandle(mDb, reinterpret_cast<EFI_HII_HANDLE>(0x1234), &Owner),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(mDb->GetPackageListHandle(mDb, Handle, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, ExportOfAllListsJoinsThemInDatabaseOrder) {
  std::vector<UINT8> A = MakePackageList(kListA, {FormsOnly()});
  std::vector<UINT8> B = MakePackageList(kListB, {MakeStringPackage("en-US", {u"B"})});
  // The database starts with a built-in font list. It has to go, or the export of all lists would
  // contain more than A and B.
  EXPECT_EQ(mDb->RemovePackageList(mDb, host::HiiBuiltInFontHandle()), EFI_SUCCESS);
  Add(A);
  Add(B);
  std::vector<UINT8> Both = A;
  Both.insert(Both.end(), B.begin(), B.end());
  EXPECT_EQ(Export(mDb, nullptr), Both);

  // Eight bytes cannot hold even one list header. The call must replace Small with the full size
  // needed for both lists.
  UINTN Small = 8;
  UINT8 Buffer[8];
  EXPECT_EQ(mDb->ExportPackageLists(mDb, nullptr, &Small,
                                    reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Buffer)),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Small, Both.size());
  // A null buffer is accepted only with size zero, which is the size query. A size that promises
  // room without a buffer is refused.
  UINTN Size = 4;
  EXPECT_EQ(mDb->ExportPackageLists(mDb, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mDb->ExportPackageLists(mDb, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, ListsByTypeByGuidAndAll) {
  // The two GUIDs differ only in the last digit of their first field, so a match must compare that
  // field in full.
  EFI_GUID PackageGuid = {0xABCDEF01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EFI_GUID OtherGuid = {0xABCDEF02, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EFI_HII_HANDLE Forms = Add(MakePackageList(kListA, {FormsOnly()}));
  EFI_HII_HANDLE Guided = Add(MakePackageList(kListB, {GuidPackage(PackageGuid, 7)}));
  EFI_HII_HANDLE Font = host::HiiBuiltInFontHandle();

  EXPECT_EQ(List(mDb, EFI_HII_PACKAGE_FORMS, nullptr), std::vector<EFI_HII_HANDLE>{Forms});
  EXPECT_EQ(List(mDb, EFI_HII_PACKAGE_TYPE_GUID, &PackageGuid), std::vector<EFI_HII_HANDLE>{Guided});
  EXPECT_EQ(List(mDb, EFI_HII_PACKAGE_SIMPLE_FONTS, nullptr), std::vector<EFI_HII_HANDLE>{Font});
  // Handles come in database order: the font list was there from the start, then the two lists in
  // the order they were added.
  EXPECT_EQ(List(mDb, EFI_HII_PACKAGE_TYPE_ALL, nullptr),
            (std::vector<EFI_HII_HANDLE>{Font, Forms, Guided}));

  EFI_STATUS Status = EFI_SUCCESS;
  EXPECT_TRUE(List(mDb, EFI_HII_PACKAGE_TYPE_GUID, &OtherGuid, &Status).empty());
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  EXPECT_TRUE(List(mDb, EFI_HII_PACKAGE_IMAGES, nullptr, &Status).empty());
  EXPECT_EQ(Status, EFI_NOT_FOUND);

  UINTN Size = 0;
  // The type and the GUID argument must agree: a search for GUID packages needs a GUID, and a
  // search for any other single type must not have one.
  EXPECT_EQ(mDb->ListPackageLists(mDb, EFI_HII_PACKAGE_TYPE_GUID, nullptr, &Size, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(mDb->ListPackageLists(mDb, EFI_HII_PACKAGE_FORMS, &PackageGuid, &Size, nullptr),
            EFI_INVALID_PARAMETER);
  // The size would hold the one forms list that exists, so it is the missing buffer that is
  // refused and not a lack of room.
  Size = sizeof(EFI_HII_HANDLE);
  EXPECT_EQ(mDb->ListPackageLists(mDb, EFI_HII_PACKAGE_FORMS, nullptr, &Size, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(mDb->ListPackageLists(mDb, EFI_HII_PACKAGE_FORMS, nullptr, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, RemovedListIsGoneAndItsGuidCanComeBack) {
  std::vector<UINT8> ListBytes = MakePackageList(kListA, {FormsOnly()});
  EFI_HII_HANDLE Handle = Add(ListBytes);
  EFI_HII_HANDLE Second = nullptr;
  // While the first list is present, a second one with the same GUID and no driver is refused.
  EXPECT_EQ(mDb->NewPackageList(mDb, AsList(ListBytes), nullptr, &Second), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mDb->RemovePackageList(mDb, Handle), EFI_SUCCESS);
  EXPECT_EQ(mDb->RemovePackageList(mDb, Handle), EFI_NOT_FOUND);
  UINTN Size = 0;
  EXPECT_EQ(mDb->ExportPackageLists(mDb, Handle, &Size, nullptr), EFI_NOT_FOUND);
  // Once the list is removed its GUID is free again, so the same bytes can be added once more.
  Add(ListBytes);
  EXPECT_EQ(mDb->NewPackageList(mDb, nullptr, nullptr, &Second), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mDb->NewPackageList(mDb, AsList(ListBytes), nullptr, nullptr), EFI_INVALID_PARAMETER);
}

//
// Malformed package lists: each is refused and leaves the database as it was.
//
struct MalformedCase {
  // Used as the test's name, with hyphens turned into underscores; it must be unique.
  const char *name;
  // A complete package list, header included, with a single fault in it.
  std::vector<UINT8> list;
};

// Puts one package into an otherwise sound list, so that a refusal can only come from the package.
std::vector<UINT8> WithPackage(std::vector<UINT8> Package) {
  return MakePackageList(kListA, {std::move(Package)});
}

// The first four bytes of a package hold its length in the low 24 bits and its type in the top 8.
// The mask keeps the type, and Length is simply merged in, so it must fit in 24 bits. The data
// itself is neither cut nor extended, which is how the cases get a length that disagrees with the
// bytes.
std::vector<UINT8> SetLength(std::vector<UINT8> Package, UINT32 Length) {
  UINT32 Header;
  std::memcpy(&Header, Package.data(), 4);
  Header = (Header & 0xFF000000) | Length;
  std::memcpy(Package.data(), &Header, 4);
  return Package;
}

// A string package whose block area is replaced by Blocks.
std::vector<UINT8> StringsWithBlocks(std::vector<UINT8> Blocks) {
  // An empty string package ends in its END block, and that one byte is removed to make room.
  // Blocks must bring its own END when the case wants one. The package length is then corrected,
  // so that only the blocks are at fault.
  std::vector<UINT8> Pkg = MakeStringPackage("en-US", {});
  Pkg.pop_back();  // The END block.
  Pkg.insert(Pkg.end(), Blocks.begin(), Blocks.end());
  return SetLength(Pkg, static_cast<UINT32>(Pkg.size()));
}

// Each case starts from sound data and breaks one thing, working inward from the list header to
// the packages and then to the contents of each package type.
std::vector<MalformedCase> MalformedCases() {
  std::vector<MalformedCase> Cases;
  std::vector<UINT8> Good = MakePackageList(kListA, {FormsOnly()});

  std::vector<UINT8> ShortList = Good;
  // The list length sits at byte 16, after the GUID. The header alone takes 20 bytes, so 12 cannot
  // be right.
  UINT32 Tiny = 12;
  std::memcpy(ShortList.data() + 16, &Tiny, 4);
  Cases.push_back({"list-length-below-header", ShortList});

  std::vector<UINT8> Truncated = Good;
  // The END package takes the last four bytes. Cutting six also removes two bytes of the forms
  // package.
  UINT32 Cut = static_cast<UINT32>(Good.size() - 6);
  std::memcpy(Truncated.data() + 16, &Cut, 4);
  Cases.push_back({"list-length-cuts-a-package", Truncated});

  std::vector<UINT8> HalfHeader = Good;
  // 22 is the 20-byte list header plus two bytes, half of a four-byte package header.
  UINT32 Odd = 22;
  std::memcpy(HalfHeader.data() + 16, &Odd, 4);
  Cases.push_back({"list-length-cuts-a-package-header", HalfHeader});

  // A length of zero would leave a walk over the packages standing still, and 3 is less than the
  // package header itself.
  Cases.push_back({"package-length-zero", WithPackage(SetLength(FormsOnly(), 0))});
  Cases.push_back({"package-length-below-header", WithPackage(SetLength(FormsOnly(), 3))});
  {
    std::vector<UINT8> List = WithPackage(FormsOnly());
    // The first package header follows the 20-byte list header. Adding 8 to the whole word raises
    // the length and leaves the type alone; only the four-byte END package follows, so the package
    // ends four bytes past the list.
    UINT32 Header;
    std::memcpy(&Header, List.data() + 20, 4);
    Header += 8;  // Runs past the END package and the list.
    std::memcpy(List.data() + 20, &Header, 4);
    Cases.push_back({"package-length-beyond-list", List});
  }
  Cases.push_back({"reserved-package-type", WithPackage(MakePackage(0x03, {1, 2, 3}))});
  Cases.push_back({"guid-package-shorter-than-its-guid", WithPackage(MakePackage(EFI_HII_PACKAGE_TYPE_GUID, {1, 2, 3}))});

  // IFR.
  Cases.push_back({"ifr-opcode-length-zero", WithPackage(MakePackage(EFI_HII_PACKAGE_FORMS, {EFI_IFR_FORM_OP, 0x80}))});
  // An opcode header takes two bytes, so a length of 1 ends inside it.
  Cases.push_back({"ifr-opcode-length-one", WithPackage(MakePackage(EFI_HII_PACKAGE_FORMS, {EFI_IFR_END_OP, 1}))});
  // 0x86 claims six bytes with a scope, while the package holds only four.
  Cases.push_back({"ifr-opcode-beyond-package", WithPackage(MakePackage(EFI_HII_PACKAGE_FORMS, {EFI_IFR_FORM_OP, 0x86, 1, 0}))});
  // The first END is complete. The second has its opcode but no length byte.
  Cases.push_back({"ifr-truncated-opcode-header", WithPackage(MakePackage(EFI_HII_PACKAGE_FORMS, {EFI_IFR_END_OP, 2, EFI_IFR_END_OP}))});

  // Strings.
  {
    std::vector<UINT8> Pkg = MakeStringPackage("en-US", {u"A"});
    // The string package's header size is stored at byte 4 and the offset of its blocks at byte 8.
    // This one is a single byte larger than the whole package.
    UINT32 HdrSize = static_cast<UINT32>(Pkg.size() + 1);
    std::memcpy(Pkg.data() + 4, &HdrSize, 4);
    Cases.push_back({"string-header-size-beyond-package", WithPackage(Pkg)});
  }
  {
    std::vector<UINT8> Pkg = MakeStringPackage("en-US", {u"A"});
    UINT32 Offset = static_cast<UINT32>(Pkg.size() + 10);
    std::memcpy(Pkg.data() + 8, &Offset, 4);
    Cases.push_back({"string-info-offset-beyond-package", WithPackage(Pkg)});
  }
  {
    std::vector<UINT8> Pkg = MakeStringPackage("en-US", {u"A"});
    // The language text begins at byte 46, so the five letters of en-US end at 50 and the
    // terminator is at 51. Header size and block offset are both set to 52, so the header holds no
    // zero after the language, and zeros found later in the blocks must not count as its end.
    Pkg[46 + 5] = 'x';  // Overwrites the language terminator: it runs into the blocks.
    UINT32 HdrSize = 46 + 6;
    std::memcpy(Pkg.data() + 4, &HdrSize, 4);
    std::memcpy(Pkg.data() + 8, &HdrSize, 4);
    Cases.push_back({"string-language-unterminated", WithPackage(Pkg)});
  }
  // The string itself is complete with its two-byte terminator; what is absent is the END block.
  Cases.push_back({"string-blocks-without-end", WithPackage(StringsWithBlocks({EFI_HII_SIBT_STRING_UCS2, 'A', 0, 0, 0}))});
  // After A comes half a character, so the string runs out of bytes before any terminator.
  Cases.push_back({"string-ucs2-unterminated", WithPackage(StringsWithBlocks({EFI_HII_SIBT_STRING_UCS2, 'A', 0, 'B'}))});
  Cases.push_back({"string-scsu-unterminated", WithPackage(StringsWithBlocks({EFI_HII_SIBT_STRING_SCSU, 'A', 'B'}))});
  // 0x0C is a reserved tag in SCSU. The string is refused although its terminator and END block
  // are in place.
  Cases.push_back({"string-scsu-reserved-tag", WithPackage(StringsWithBlocks({EFI_HII_SIBT_STRING_SCSU, 0x0C, 'A', 0, EFI_HII_SIBT_END}))});
  // String ids count up from 1, so at this block id 5 does not exist yet. A duplicate can refer
  // only to an earlier string.
  Cases.push_back({"string-duplicate-of-later-id", WithPackage(StringsWithBlocks({EFI_HII_SIBT_DUPLICATE, 5, 0, EFI_HII_SIBT_END}))});
  // The id takes two bytes and only one is there.
  Cases.push_back({"string-duplicate-truncated", WithPackage(StringsWithBlocks({EFI_HII_SIBT_DUPLICATE, 1}))});
  // Ids have 16 bits. The first skip uses up 65535 of them and the second asks for two more.
  Cases.push_back({"string-skip-past-last-id", WithPackage(StringsWithBlocks({EFI_HII_SIBT_SKIP2, 0xFF, 0xFF, EFI_HII_SIBT_SKIP1, 2, EFI_HII_SIBT_END}))});
  // The block announces three strings, but just one follows before the package ends.
  Cases.push_back({"string-strings-count-beyond-package", WithPackage(StringsWithBlocks({EFI_HII_SIBT_STRINGS_UCS2, 3, 0, 'A', 0, 0, 0, EFI_HII_SIBT_END}))});
  // A length of 2 is less than the type, subtype and length bytes that make up this block's own
  // header.
  Cases.push_back({"string-ext-length-below-header", WithPackage(StringsWithBlocks({EFI_HII_SIBT_EXT1, 0x55, 2, EFI_HII_SIBT_END}))});
  // The two length bytes read as 0x0040, so the block claims 64 bytes in a package that has far
  // fewer left.
  Cases.push_back({"string-ext-length-beyond-package", WithPackage(StringsWithBlocks({EFI_HII_SIBT_EXT2, 0x55, 0x40, 0, EFI_HII_SIBT_END}))});
  // Length 6 covers the four-byte block header and two bytes more, which is not enough for a
  // font's id, size and style.
  Cases.push_back({"string-font-block-too-short", WithPackage(StringsWithBlocks({EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT, 6, 0, 1, 19, EFI_HII_SIBT_END}))});
  Cases.push_back({"string-unknown-block-type", WithPackage(StringsWithBlocks({0x77, EFI_HII_SIBT_END}))});

  // Fonts, device paths, images, keyboards.
  Cases.push_back({"simple-font-counts-beyond-package", WithPackage(MakePackage(EFI_HII_PACKAGE_SIMPLE_FONTS, {2, 0, 0, 0}))});
  Cases.push_back({"simple-font-shorter-than-header", WithPackage(MakePackage(EFI_HII_PACKAGE_SIMPLE_FONTS, {0, 0}))});
  // The single node has a valid length of 4, but the path then stops without an end node.
  Cases.push_back({"device-path-without-end-node", WithPackage(MakePackage(EFI_HII_PACKAGE_DEVICE_PATH, {1, 4, 4, 0}))});
  // A node of length zero would hold a walk over the path in place, even though a proper end node
  // follows.
  Cases.push_back({"device-path-node-length-zero", WithPackage(MakePackage(EFI_HII_PACKAGE_DEVICE_PATH, {1, 4, 0, 0, 0x7F, 0xFF, 4, 0}))});
  // The offset 0x40 points to byte 64 of a package only twelve bytes long.
  Cases.push_back({"image-info-offset-beyond-package", WithPackage(MakePackage(EFI_HII_PACKAGE_IMAGES, {0x40, 0, 0, 0, 0, 0, 0, 0}))});
  Cases.push_back({"font-header-size-beyond-package", WithPackage(MakePackage(EFI_HII_PACKAGE_FONTS, std::vector<UINT8>(24, 0xFF)))});
  {
    // The body starts with a two-byte count of layouts. A layout without descriptors takes 23
    // bytes, and its own length comes first, low byte first.
    std::vector<UINT8> Body = {1, 0};  // One layout.
    std::vector<UINT8> Layout(23, 0);
    Layout[0] = 40;  // Longer than the package.
    Body.insert(Body.end(), Layout.begin(), Layout.end());
    Cases.push_back({"keyboard-layout-length-beyond-package", WithPackage(MakePackage(EFI_HII_PACKAGE_KEYBOARD_LAYOUT, Body))});
  }
  {
    std::vector<UINT8> Body = {1, 0};
    std::vector<UINT8> Layout(23, 0);
    // This layout gives its true length, so the walk over layouts succeeds. Only the descriptor
    // count in its last byte is wrong, as the 23 bytes leave no room for a descriptor.
    Layout[0] = 23;
    Layout[22] = 2;  // Two descriptors that do not fit in the layout.
    Body.insert(Body.end(), Layout.begin(), Layout.end());
    Cases.push_back({"keyboard-descriptors-beyond-layout", WithPackage(MakePackage(EFI_HII_PACKAGE_KEYBOARD_LAYOUT, Body))});
  }
  return Cases;
}

class MalformedPackageListTest : public HiiFixture,
                                 public ::testing::WithParamInterface<MalformedCase> {};

// Tries the list both as a new one and as an update, then checks that the database has its earlier
// size. The fixture's database already holds the font list, so the size queries have something to
// measure.
TEST_P(MalformedPackageListTest, IsRefusedAndChangesNothing) {
  const MalformedCase &Case = GetParam();
  std::vector<UINT8> Before;
  {
    UINTN Size = 0;
    ASSERT_EQ(mDb->ExportPackageLists(mDb, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    Before.resize(Size);
    ASSERT_EQ(mDb->ExportPackageLists(mDb, nullptr, &Size,
                                      reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Before.data())),
              EFI_SUCCESS);
  }
  // A made-up value that the call must leave alone: on failure the handle is not written, not even
  // to null.
  EFI_HII_HANDLE Handle = reinterpret_cast<EFI_HII_HANDLE>(0x5A5A);
  EXPECT_EQ(mDb->NewPackageList(mDb, AsList(Case.list), nullptr, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Handle, reinterpret_cast<EFI_HII_HANDLE>(0x5A5A));

  // An update with the same list is refused too, and the list being updated keeps its packages.
  std::vector<UINT8> Good = MakePackageList(kListB, {MakeStringPackage("en-US", {u"Kept"})});
  // The target has a different list GUID and sound contents, so the update can be refused only
  // because of the list it is given.
  EFI_HII_HANDLE Target = Add(Good);
  EXPECT_EQ(mDb->UpdatePackageList(mDb, Target, AsList(Case.list)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Get(Target, "en-US", 1), u"Kept");
  // The target was added after the first export and has to be removed before the sizes can be
  // compared.
  EXPECT_EQ(mDb->RemovePackageList(mDb, Target), EFI_SUCCESS);

  UINTN Size = 0;
  ASSERT_EQ(mDb->ExportPackageLists(mDb, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Before.size());
}

// The case names are adapted to the characters that test names may contain.
INSTANTIATE_TEST_SUITE_P(Lists, MalformedPackageListTest, ::testing::ValuesIn(MalformedCases()),
                         [](const auto &Info) {
                           std::string Name = Info.param.name;
                           for (char &C : Name) {
                             if (C == '-') C = '_';
                           }
                           return Name;
                         });

TEST_F(HiiDatabaseTest, ListWithoutEndPackageEndsAtItsLength) {
  std::vector<UINT8> Forms = FormsOnly();
  // Room for the list header, which is filled in below once the total length is known.
  std::vector<UINT8> ListBytes(20);
  ListBytes.insert(ListBytes.end(), Forms.begin(), Forms.end());
  EFI_HII_PACKAGE_LIST_HEADER Header{kListA, static_cast<UINT32>(ListBytes.size())};
  std::memcpy(ListBytes.data(), &Header, sizeof(Header));
  EFI_HII_HANDLE Handle = Add(ListBytes);
  // The input is accepted with its last package ending exactly at the list length. The export is
  // not the same bytes: it gains the END package.
  EXPECT_EQ(Export(mDb, Handle), MakePackageList(kListA, {Forms}));
}

//
// Notifications.
//
struct Seen {
  // One notification as it arrived. The type, handle and kind are the arguments of the call.
  UINT8 type;
  EFI_HII_HANDLE handle;
  EFI_HII_DATABASE_NOTIFY_TYPE kind;
  // A copy of the whole package, header included, so that it can be examined after the list has
  // changed or gone.
  std::vector<UINT8> package;
};
// The notify function receives no context pointer, so what it records and the database it calls
// are kept at file level. HiiNotifyTest resets them for each test.
std::vector<Seen> sSeen;
EFI_HII_DATABASE_PROTOCOL *sDb = nullptr;
bool sExportInside = false;

// Records each call in order of arrival. The size comes from the package's own length field.
EFI_STATUS EFIAPI Record(UINT8 PackageType, const EFI_GUID *PackageGuid,
                         const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                         EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Package);
  sSeen.push_back({PackageType, Handle, NotifyType, std::vector<UINT8>(Bytes, Bytes + Package->Length)});
  // Calls back into the database while a notification is running. A size query is enough to show
  // that this works and that the handle is already, or still, valid at that moment.
  if (sExportInside) {
    // The engine copies the formset from inside its notification: the database must allow it.
    UINTN Size = 0;
    EXPECT_EQ(sDb->ExportPackageLists(sDb, Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  }
  return EFI_SUCCESS;
}

class HiiNotifyTest : public HiiFixture {
 protected:
  // The base SetUp comes first because it supplies mDb. The flag is cleared as well, since a test
  // that sets it does not reset it.
  void SetUp() override {
    HiiFixture::SetUp();
    sSeen.clear();
    sDb = mDb;
    sExportInside = false;
  }
  void TearDown() override { sSeen.clear(); }
};

TEST_F(HiiNotifyTest, NewAddAndRemoveArriveInOrder) {
  // One registration per kind, each with its own handle, so that they can be removed one at a time
  // further down.
  EFI_HANDLE New = nullptr, Remove = nullptr, Add8 = nullptr;
  ASSERT_EQ(mDb->RegisterPackageNotify(mDb, EFI_HII_PACKAGE_FORMS, nullptr, Record,
                                       EFI_HII_DATABASE_NOTIFY_NEW_PACK, &New), EFI_SUCCESS);
  ASSERT_EQ(mDb->RegisterPackageNotify(mDb, EFI_HII_PACKAGE_FORMS, nullptr, Record,
                                       EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, &Remove), EFI_SUCCESS);
  ASSERT_EQ(mDb->RegisterPackageNotify(mDb, EFI_HII_PACKAGE_FORMS, nullptr, Record,
                                       EFI_HII_DATABASE_NOTIFY_ADD_PACK, &Add8), EFI_SUCCESS);
  sExportInside = true;

  std::vector<UINT8> FormsV1 = FormsOnly();
  IfrBuilder V2;
  // The additional text opcode makes the second package differ from the first, so the bytes alone
  // show which of them a notification carried.
  V2.FormSet(kListA, 1, 2, gEfiHiiPlatformSetupFormsetGuid).Form(1, 1).Text(3, 4).End().End();
  std::vector<UINT8> FormsV2 = V2.Package();

  EFI_HII_HANDLE Handle = Add(MakePackageList(kListA, {MakeStringPackage("en-US", {u"A"}), FormsV1}));
  // The update replaces the forms and adds a string package: only FORMS is reported.
  ASSERT_EQ(mDb->UpdatePackageList(mDb, Handle, AsList(MakePackageList(kListA, {FormsV2}))), EFI_SUCCESS);
  ASSERT_EQ(mDb->RemovePackageList(mDb, Handle), EFI_SUCCESS);

  // Four calls are expected: NEW when the list is added, then REMOVE for the old forms before ADD
  // for the new ones, and REMOVE when the list goes. The string package goes unmentioned because
  // the registrations are for FORMS.
  ASSERT_EQ(sSeen.size(), 4u);
  EXPECT_EQ(sSeen[0].kind, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  EXPECT_EQ(sSeen[0].package, FormsV1);
  EXPECT_EQ(sSeen[1].kind, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  EXPECT_EQ(sSeen[1].package, FormsV1);
  EXPECT_EQ(sSeen[2].kind, EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  EXPECT_EQ(sSeen[2].package, FormsV2);
  EXPECT_EQ(sSeen[3].kind, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  EXPECT_EQ(sSeen[3].package, FormsV2);
  for (const Seen &S : sSeen) {
    EXPECT_EQ(S.handle, Handle);
    EXPECT_EQ(S.type, EFI_HII_PACKAGE_FORMS);
  }

  // Unregistered notifications stay silent.
  EXPECT_EQ(mDb->UnregisterPackageNotify(mDb, New), EFI_SUCCESS);
  // A handle works only once; after that it is no longer known.
  EXPECT_EQ(mDb->UnregisterPackageNotify(mDb, New), EFI_NOT_FOUND);
  EXPECT_EQ(mDb->UnregisterPackageNotify(mDb, Remove), EFI_SUCCESS);
  EXPECT_EQ(mDb->UnregisterPackageNotify(mDb, Add8), EFI_SUCCESS);
  sSeen.clear();
  // The GUID is free again after the removal above, so this add succeeds and would have been
  // reported as NEW.
  Add(MakePackageList(kListA, {FormsV1}));
  EXPECT_TRUE(sSeen.empty());
}

TEST_F(HiiNotifyTest, OneRegistrationCanHearSeveralKindsAndAllTypes) {
  EFI_HANDLE Notify = nullptr;
  // The kinds are bits and can be combined, and one registration for all types hears every package
  // in the list.
  ASSERT_EQ(mDb->RegisterPackageNotify(mDb, EFI_HII_PACKAGE_TYPE_ALL, nullptr, Record,
                                       EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK,
                                       &Notify), EFI_SUCCESS);
  EFI_HII_HANDLE Handle = Add(MakePackageList(kListA, {MakeStringPackage("en-US", {u"A"}), FormsOnly()}));
  ASSERT_EQ(mDb->RemovePackageList(mDb, Handle), EFI_SUCCESS);
  // Two packages give two NEW calls and, on removal, two REMOVE calls, both in the order the
  // packages have in the list.
  ASSERT_EQ(sSeen.size(), 4u);
  EXPECT_EQ(sSeen[0].type, EFI_HII_PACKAGE_STRINGS);
  EXPECT_EQ(sSeen[1].type, EFI_HII_PACKAGE_FORMS);
  EXPECT_EQ(sSeen[2].kind, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  EXPECT_EQ(sSeen[2].type, EFI_HII_PACKAGE_STRINGS);
  EXPECT_EQ(sSeen[3].type, EFI_HII_PACKAGE_FORMS);
}

TEST_F(HiiNotifyTest, GuidRegistrationHearsOnlyItsGuid) {
  EFI_GUID Wanted = {0xCAFE0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EFI_GUID Other = {0xCAFE0002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EFI_HANDLE Notify = nullptr;
  ASSERT_EQ(mDb->RegisterPackageNotify(mDb, EFI_HII_PACKAGE_TYPE_GUID, &Wanted, Record,
                                       EFI_HII_DATABASE_NOTIFY_NEW_PACK, &Notify), EFI_SUCCESS);
  // The package with the other GUID comes first, so a registration that took whichever came first
  // would record data byte 1 and not 2.
  Add(MakePackageList(kListA, {GuidPackage(Other, 1), GuidPackage(Wanted, 2)}));
  ASSERT_EQ(sSeen.size(), 1u);
  EXPECT_EQ(sSeen[0].package.back(), 2);
}

TEST_F(HiiNotifyTest, RegistrationArgumentsAreChecked) {
  EFI_HANDLE Notify = nullptr;
  EFI_GUID Guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(mDb->RegisterPackageNotify(mDb, EFI_HII_PACKAGE_FORMS, nullptr, nullptr,
                                       EFI_HII_DATABASE_NOTIFY_NEW_PACK, &Notify), EFI_INVALID_PARAMETER);
  // The kinds must include at least one known bit, and 0x10 lies outside the known ones.
  EXPECT_EQ(mDb->RegisterPackageNotify(mDb, EFI_HII_PACKAGE_FORMS, nullptr, Record, 0, &Notify),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(mDb->RegisterPackageNotify(mDb, EFI_HII_PACKAGE_FORMS, nullptr, Record, 0x10, &Notify),
            EFI_INVALID_PARAMETER);
  // The pairing of type and GUID follows the same rule as in ListPackageLists: a GUID goes with
  // the GUID type and with no other.
  EXPECT_EQ(mDb->RegisterPackageNotify(mDb, EFI_HII_PACKAGE_FORMS, &Guid, Record,
                                       EFI_HII_DATABASE_NOTIFY_NEW_PACK, &Notify), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mDb->RegisterPackageNotify(mDb, EFI_HII_PACKAGE_TYPE_GUID, nullptr, Record,
                                       EFI_HII_DATABASE_NOTIFY_NEW_PACK, &Notify), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mDb->RegisterPackageNotify(mDb, EFI_HII_PACKAGE_FORMS, nullptr, Record,
                                       EFI_HII_DATABASE_NOTIFY_NEW_PACK, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mDb->UnregisterPackageNotify(mDb, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiNotifyTest, UpdateReplacesEveryPackageOfTheTypesItBrings) {
  // Two languages and a forms package: the update brings strings only, so it should clear both
  // languages and leave the forms.
  EFI_HII_HANDLE Handle = Add(MakePackageList(
      kListA, {MakeStringPackage("en-US", {u"Old"}), MakeStringPackage("fr-FR", {u"Vieux"}), FormsOnly()}));
  ASSERT_EQ(mDb->UpdatePackageList(mDb, Handle, AsList(MakePackageList(kListA, {MakeStringPackage("en-US", {u"New"})}))),
            EFI_SUCCESS);
  EXPECT_EQ(Get(Handle, "en-US", 1), u"New");
  EXPECT_EQ(Get(Handle, "fr-FR", 1), u"<status 32>");  // Its package went with the other strings.
  // The forms stay because the update had no package of their type.
  EXPECT_EQ(List(mDb, EFI_HII_PACKAGE_FORMS, nullptr), std::vector<EFI_HII_HANDLE>{Handle});
  // A list without packages is used so that the unknown handle is the only thing to object to.
  EXPECT_EQ(mDb->UpdatePackageList(mDb, reinterpret_cast<EFI_HII_HANDLE>(0x77), AsList(MakePackageList(kListA, {}))),
            EFI_NOT_FOUND);
  EXPECT_EQ(mDb->UpdatePackageList(mDb, Handle, nullptr), EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI RemoveWhileNotified(UINT8, const EFI_GUID *, const EFI_HII_PACKAGE_HEADER *Package,
                                      EFI_HII_HANDLE Handle, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  sSeen.push_back({static_cast<UINT8>(Package->Type), Handle, NotifyType, {}});
  // Removes the list only on NEW. The REMOVE calls arrive while this call is still running, and
  // trying again there would look for a list that is already going.
  if (NotifyType == EFI_HII_DATABASE_NOTIFY_NEW_PACK) {
    EXPECT_EQ(sDb->RemovePackageList(sDb, Handle), EFI_SUCCESS);
  }
  return EFI_SUCCESS;
}

TEST_F(HiiNotifyTest, ANotificationMayRemoveTheListItHearsAbout) {
  EFI_HANDLE Notify = nullptr;
  ASSERT_EQ(mDb->RegisterPackageNotify(mDb, EFI_HII_PACKAGE_TYPE_ALL, nullptr, RemoveWhileNotified,
                                       EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK,
                                       &Notify), EFI_SUCCESS);
  // Add returns the handle even though the list has been removed by the time it returns.
  EFI_HII_HANDLE Handle = Add(MakePackageList(kListA, {FormsOnly(), MakeStringPackage("en-US", {u"A"})}));
  // NEW for the first package, whose function removes the list: REMOVE for both, nothing after.
  ASSERT_EQ(sSeen.size(), 3u);
  EXPECT_EQ(sSeen[0].kind, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  EXPECT_EQ(sSeen[1].kind, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  EXPECT_EQ(sSeen[2].kind, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  // The list is really gone, so the handle that Add gave back cannot be used.
  EXPECT_EQ(mDb->RemovePackageList(mDb, Handle), EFI_NOT_FOUND);
}

TEST_F(HiiNotifyTest, ExportIsReportedOnlyWhenItHappens) {
  EFI_HANDLE Notify = nullptr;
  ASSERT_EQ(mDb->RegisterPackageNotify(mDb, EFI_HII_PACKAGE_FORMS, nullptr, Record,
                                       EFI_HII_DATABASE_NOTIFY_EXPORT_PACK, &Notify), EFI_SUCCESS);
  EFI_HII_HANDLE Handle = Add(MakePackageList(kListA, {FormsOnly()}));
  UINTN Size = 0;
  // Asking for the size delivers no package, so it must not be reported. Only the call that fills
  // the buffer counts as an export.
  EXPECT_EQ(mDb->ExportPackageLists(mDb, Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_TRUE(sSeen.empty());
  std::vector<UINT8> Out(Size);
  EXPECT_EQ(mDb->ExportPackageLists(mDb, Handle, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Out.data())),
            EFI_SUCCESS);
  ASSERT_EQ(sSeen.size(), 1u);
  EXPECT_EQ(sSeen[0].kind, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);
  EXPECT_EQ(sSeen[0].package, FormsOnly());
}

//
// Keyboard layouts.
//
std::vector<UINT8> KeyboardPackage(const std::vector<EFI_GUID> &Guids) {
  // The count of layouts takes two bytes and only the low one is set, so at most 255 layouts can
  // be described.
  std::vector<UINT8> Body = {static_cast<UINT8>(Guids.size()), 0};
  for (const EFI_GUID &Guid : Guids) {
    // Each layout has room for its header and one key. The length again goes only into the low
    // byte, and the GUID follows the two-byte length.
    std::vector<UINT8> Layout(sizeof(EFI_HII_KEYBOARD_LAYOUT) + sizeof(EFI_KEY_DESCRIPTOR), 0);
    Layout[0] = static_cast<UINT8>(Layout.size());
    std::memcpy(Layout.data() + 2, &Guid, sizeof(Guid));
    Layout[offsetof(EFI_HII_KEYBOARD_LAYOUT, DescriptorCount)] = 1;
    // The character follows the four-byte key code at the start of the descriptor.
    Layout[sizeof(EFI_HII_KEYBOARD_LAYOUT) + 4] = 'a';
    Body.insert(Body.end(), Layout.begin(), Layout.end());
  }
  return MakePackage(EFI_HII_PACKAGE_KEYBOARD_LAYOUT, Body);
}

// Counts how often the event below is signalled. It lives at file level and is set to zero in the
// test that uses it.
int sLayoutSignals = 0;
VOID EFIAPI CountLayoutSignal(EFI_EVENT, VOID *) { sLayoutSignals++; }

TEST_F(HiiDatabaseTest, KeyboardLayoutsAreFoundReadAndChosen) {
  EFI_GUID Us = {0x00000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EFI_GUID De = {0x00000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
  UINT16 Length = 0;
  // No layout has been added yet, and that is reported as not found, not as an empty success.
  EXPECT_EQ(mDb->FindKeyboardLayouts(mDb, &Length, nullptr), EFI_NOT_FOUND);
  Add(MakePackageList(kListA, {KeyboardPackage({Us, De})}));

  EXPECT_EQ(mDb->FindKeyboardLayouts(mDb, &Length, nullptr), EFI_BUFFER_TOO_SMALL);
  // Length is in bytes: two GUIDs of 16 bytes make 32.
  EXPECT_EQ(Length, 2 * sizeof(EFI_GUID));
  EFI_GUID Found[2];
  EXPECT_EQ(mDb->FindKeyboardLayouts(mDb, &Length, Found), EFI_SUCCESS);
  EXPECT_EQ(Found[0], Us);
  EXPECT_EQ(Found[1], De);

  sLayoutSignals = 0;
  EFI_EVENT LayoutEvent = nullptr;
  // The event joins the group named by the keyboard layout GUID, so it is signalled when the
  // database announces a change of layout.
  ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountLayoutSignal, nullptr,
                               &gEfiHiiKeyBoardLayoutGuid, &LayoutEvent), EFI_SUCCESS);
  UINT16 LayoutLength = 0;
  // A null GUID asks for the current layout. Adding layouts does not choose one, so there is none
  // until SetKeyboardLayout is called.
  EXPECT_EQ(mDb->GetKeyboardLayout(mDb, nullptr, &LayoutLength, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(mDb->SetKeyboardLayout(mDb, &De), EFI_SUCCESS);
  EXPECT_EQ(mDb->GetKeyboardLayout(mDb, nullptr, &LayoutLength, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<UINT8> Layout(LayoutLength);
  EXPECT_EQ(mDb->GetKeyboardLayout(mDb, nullptr, &LayoutLength,
                                   reinterpret_cast<EFI_HII_KEYBOARD_LAYOUT *>(Layout.data())),
            EFI_SUCCESS);
  // The layout's GUID sits after its two-byte length, and it shows that De was returned although
  // Us comes first in the package.
  EXPECT_EQ(std::memcmp(Layout.data() + 2, &De, sizeof(De)), 0);
  EXPECT_EQ(sLayoutSignals, 1);  // Choosing the current layout again signals nothing.
  EXPECT_EQ(mDb->SetKeyboardLayout(mDb, &De), EFI_SUCCESS);
  EXPECT_EQ(sLayoutSignals, 1);
  // The event is closed here so that it does not outlive the test.
  EXPECT_EQ(gBS->CloseEvent(LayoutEvent), EFI_SUCCESS);
  EFI_GUID Missing = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
  // A layout has to be in the database before it can be chosen.
  EXPECT_EQ(mDb->SetKeyboardLayout(mDb, &Missing), EFI_NOT_FOUND);
  LayoutLength = 0;
  EXPECT_EQ(mDb->GetKeyboardLayout(mDb, &Missing, &LayoutLength, nullptr), EFI_NOT_FOUND);
}

TEST_F(HiiDatabaseTest, TestDriverCanPublishFormsOfItsOwn) {
  // The question refers to variable store 1, which has the GUID and size of the driver's own
  // buffer store.
  IfrBuilder Ifr;
  Ifr.FormSet(kListB, 1, 2, gEfiHiiPlatformSetupFormsetGuid)
      .VarStore(1, HiiTestDriver::kBufferStoreGuid, HiiTestDriver::kBufferSize, "TestData")
      .Form(7, 3)
      .CheckBox(Question(0x500, 9, 6, 1, 0, EFI_IFR_FLAG_CALLBACK), 0)
      .End()
      .End();
  // Passing a package replaces the forms the driver would otherwise publish.
  HiiTestDriver Driver(3, Ifr.Package());
  ASSERT_EQ(Driver.Start(), EFI_SUCCESS);
  std::vector<UINT8> Exported = Export(mDb, Driver.HiiHandle());
  std::vector<UINT8> Forms = Ifr.Package();
  // The export also holds other packages, so the forms are searched for as a run of bytes rather
  // than compared with the whole list.
  EXPECT_TRUE(std::search(Exported.begin(), Exported.end(), Forms.begin(), Forms.end()) != Exported.end());
  // Two drivers of the same kind live side by side.
  HiiTestDriver Second(4);
  ASSERT_EQ(Second.Start(), EFI_SUCCESS);
  EXPECT_EQ(List(mDb, EFI_HII_PACKAGE_FORMS, nullptr).size(), 2u);
  // Stopping one driver must take away its own list and leave the other's.
  Second.Stop();
  EXPECT_EQ(List(mDb, EFI_HII_PACKAGE_FORMS, nullptr), std::vector<EFI_HII_HANDLE>{Driver.HiiHandle()});
}

TEST_F(HiiDatabaseTest, ProtocolsAreInstalledOnTheCore) {
  VOID *Interface = nullptr;
  // The located interfaces must be the very pointers the fixture uses, so the tests work on what a
  // driver would find. For fonts and images only their presence is checked.
  EXPECT_EQ(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, mDb);
  EXPECT_EQ(gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, mStrings);
  EXPECT_EQ(gBS->LocateProtocol(&gEfiHiiFontProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, mRouting);
  EXPECT_EQ(gBS->LocateProtocol(&gEfiHiiImageProtocolGuid, nullptr, &Interface), EFI_SUCCESS);

  // Starting again gives an empty database on one handle, not a second set of protocols.
  Add(MakePackageList(kListA, {FormsOnly()}));
  // The list added just before is the evidence: it must be gone after the second start, while mDb
  // can still be used.
  ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
  EFI_STATUS Status = EFI_SUCCESS;
  EXPECT_TRUE(List(mDb, EFI_HII_PACKAGE_FORMS, nullptr, &Status).empty());
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  // There is room for four handles so that a second set of protocols would show. Size comes back
  // as the bytes used, and one handle's worth means a single installation.
  EFI_HANDLE Handles[4];
  UINTN Size = sizeof(Handles);
  EXPECT_EQ(gBS->LocateHandle(ByProtocol, &gEfiHiiDatabaseProtocolGuid, nullptr, &Size, Handles), EFI_SUCCESS);
  EXPECT_EQ(Size, sizeof(EFI_HANDLE));
}

}  // namespace
}  // namespace hiitest
