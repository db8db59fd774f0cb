// The fixture and helpers shared by the HII database tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/hii/HiiBuilders.h"
#include "host/hii/HostHii.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

namespace hiitest {

using host::hii::AsList;

// Starts the host HII database before each test and keeps its protocol pointers in the fixture, so
// that tests can register package lists and read strings back. Add yields the handle that Get
// takes. The free helpers turn pool strings into owned ones and UTF-16 into plain ASCII.
inline constexpr EFI_GUID kListA = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
inline constexpr EFI_GUID kListB = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};

class HiiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    mDb = host::HiiDatabase();
    mStrings = host::HiiString();
    mFont = host::HiiFont();
    mRouting = host::HiiConfigRouting();
  }

  // Adds a package list and expects success.
  EFI_HII_HANDLE Add(const std::vector<UINT8> &List, EFI_HANDLE Driver = nullptr) {
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(mDb->NewPackageList(mDb, AsList(List), Driver, &Handle), EFI_SUCCESS);
    return Handle;
  }

  // A string through GetString, or the status as text when it fails.
  std::u16string Get(EFI_HII_HANDLE Handle, const char *Language, EFI_STRING_ID Id) {
    UINTN Size = 0;
    EFI_STATUS Status = mStrings->GetString(mStrings, Language, Handle, Id, nullptr, &Size, nullptr);
    // With a size of zero even an empty string cannot fit, because its terminator needs room, so
    // "too small" is the good case here. Anything else becomes text: EFI_NOT_FOUND reads "<status
    // 14>", the mask having dropped the error bit.
    if (Status != EFI_BUFFER_TOO_SMALL) {
      std::string Code = std::to_string(Status & 0xFF);
      return u"<status " + std::u16string(Code.begin(), Code.end()) + u">";
    }
    std::u16string Text(Size / 2, u'\0');
    EXPECT_EQ(mStrings->GetString(mStrings, Language, Handle, Id, Text.data(), &Size, nullptr), EFI_SUCCESS);
    // Size counts bytes including the terminator: "Hi" reports 6, which makes three units, and the
    // resize leaves two.
    Text.resize(Size / 2 - 1);
    return Text;
  }

  EFI_HII_DATABASE_PROTOCOL *mDb = nullptr;
  EFI_HII_STRING_PROTOCOL *mStrings = nullptr;
  EFI_HII_FONT_PROTOCOL *mFont = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *mRouting = nullptr;
};

// Takes a pool string and frees it.
inline std::u16string Take(EFI_STRING &Text) {
  std::u16string Copy = Text == nullptr ? std::u16string() : std::u16string(Text);
  FreePoolAndClear(&Text);
  return Copy;
}

inline std::string Narrow(const std::u16string &Text) {
  std::string Out;
  for (char16_t C : Text) {
    Out.push_back(C < 0x80 ? static_cast<char>(C) : '?');
  }
  return Out;
}

}  // namespace hiitest
