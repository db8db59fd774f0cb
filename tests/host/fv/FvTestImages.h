// Volume images for the firmware-volume tests, built from manifest text by the fvbuild library.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fv/FvImage.h"
#include "tools/fv/FvBuilder.h"

namespace fvtest {

inline std::vector<uint8_t> BuildImage(const std::string &manifestText) {
  tools::fv::Manifest manifest;
  std::string error;
  std::vector<uint8_t> image;
  bool built = tools::fv::ParseManifest(manifestText, ".", &manifest, &error) &&
               tools::fv::BuildManifest(manifest, &image, &error);
  EXPECT_TRUE(built) << error;
  return image;
}

inline EFI_GUID Guid(const char *text) {
  EFI_GUID guid{};
  EXPECT_TRUE(host::fv::ParseGuid(text, &guid)) << text;
  return guid;
}

// The setup-data subtype and a file that carries two freeform sections in an LZMA section: the
// first of another subtype, the second the wanted one.
constexpr const char *kDriverFile = "0DD024AD-A4DA-439C-B1A4-292F33B12109";
constexpr const char *kSetupDataSubtype = "FE612B72-203C-47B1-8560-A66D946EB371";
constexpr const char *kOtherSubtype = "16A7F2EE-6525-4B7F-B82E-16D878E8ED74";

inline std::string TwoFreeformFile() {
  return std::string("file ") + kDriverFile +
         " DRIVER {\n"
         "  ui \"NovuSetup\"\n"
         "  lzma {\n"
         "    freeform " +
         kOtherSubtype +
         " \"strings\"\n"
         "    freeform " +
         kSetupDataSubtype +
         " \"setup-data\"\n"
         "  }\n"
         "}\n";
}

}  // namespace fvtest
