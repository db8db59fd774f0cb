// Every formset of Debian's OVMF images parses, with the page and control counts that ifrdump
// prints held against a table, and the conditions of those formsets evaluate.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "engine/ifr/IfrExpression.h"
#include "engine/ifr/IfrTables.h"
#include "host/hii/HostHii.h"
#include "tools/ifr/IfrDump.h"
#include "tools/ifr/IfrSession.h"

namespace {

// A file that can't be opened gives an empty vector, because an iterator over a failed stream
// already equals the end iterator. The tests check for that before they look for formsets.
std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Rows are matched to summaries by position, not by GUID, so one GUID can fill several rows, as
// the one at indexes 0, 4, 9 and 14 does.
struct Expected {
  const char *guid;
  size_t pages;
  size_t controls;
  size_t opcodes;
};

// OVMF_CODE_4M.fd, in the order ifrdump finds the formsets.
const Expected kOvmf4M[] = {
    {"FE561596-E6BF-41A6-8376-C72B719874D0", 0, 0, 28},   {"5DAF50A5-EA81-4DE2-8F9B-CABDA9CF5C14", 17, 100, 289},
    {"4296D9F4-F6FC-4DDE-8685-8CE2D79D90F0", 0, 0, 13},   {"CFB3B000-0B63-444B-B1D1-12D5D95DC4FC", 1, 1, 13},
    {"FE561596-E6BF-41A6-8376-C72B719874D0", 0, 0, 28},   {"3EBFA8E6-511D-4B5B-A95F-FB38260F1C27", 0, 0, 36},
    {"847BC3FE-B974-446D-9449-5AD5412E993B", 0, 0, 23},   {"642237C7-35D4-472D-8365-12E0CCF27A22", 0, 0, 128},
    {"9E0C30BC-3F06-4BA6-8288-09179B855DBE", 0, 0, 17},   {"FE561596-E6BF-41A6-8376-C72B719874D0", 0, 0, 28},
    {"2A46715F-3581-4A55-8E73-2B769AAA30C5", 2, 13, 36},  {"D79DF6B0-EF44-43BD-9797-43E93BCF5FA8", 2, 8, 26},
    {"9B942747-154E-4D29-A436-BF7100C8B53B", 1, 8, 34},   {"02EEA107-98DB-400E-9830-460A1542D799", 3, 20, 55},
    {"FE561596-E6BF-41A6-8376-C72B719874D0", 0, 0, 28},   {"B0EAE4F8-9A04-4C6D-A748-793DAA0F65DF", 5, 19, 53},
    {"4D20583A-7765-4E7A-8A67-DCDE74EE3EC5", 1, 3, 15},   {"4B47D616-A8D6-4552-9D44-CCAD2E0F4CF9", 5, 48, 179},
    {"7235C51C-0C80-4CAB-87AC-3B084A6304B1", 1, 3, 14},   {"6339D487-26BA-424B-9A5D-687E25D740BC", 1, 41, 141},
};

class IfrOvmfTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS); }
};

TEST_F(IfrOvmfTest, EveryFormsetOfEveryImageParsesWithTheTabledCounts) {
  // All four images are held against the one table, so they must agree in the order of the
  // formsets as well as in the counts.
  for (const char *image : {"OVMF_CODE_4M.fd", "OVMF_CODE.fd", "OVMF_CODE_4M.secboot.fd", "OVMF_CODE.secboot.fd"}) {
    SCOPED_TRACE(image);
    std::vector<uint8_t> bytes = ReadFile(std::string("/usr/share/OVMF/") + image);
    ASSERT_FALSE(bytes.empty()) << "the ovmf package is not installed";
    std::ostringstream listing;
    std::vector<tools::ifr::FormsetSummary> summaries =
        tools::ifr::DumpPackageLists(tools::ifr::FindPackageLists(bytes), listing);
    // This has to stop the test: the loop below indexes the table by summary, and a twenty-first
    // summary would read past its end.
    ASSERT_EQ(summaries.size(), std::size(kOvmf4M)) << listing.str();
    size_t opcodes = 0;
    for (size_t index = 0; index < summaries.size(); index++) {
      SCOPED_TRACE(index);
      EXPECT_FALSE(summaries[index].failed);
      EXPECT_EQ(summaries[index].guid, kOvmf4M[index].guid);
      EXPECT_EQ(summaries[index].pages, kOvmf4M[index].pages);
      EXPECT_EQ(summaries[index].controls, kOvmf4M[index].controls);
      EXPECT_EQ(summaries[index].opcodes, kOvmf4M[index].opcodes);
      opcodes += summaries[index].opcodes;
    }
    // The sum of the table's opcode column, 28 + 289 + 13 and so on over the twenty rows. A row
    // changed in the table changes this total too.
    EXPECT_EQ(opcodes, 1184u);
    EXPECT_EQ(listing.str().find("error"), std::string::npos) << listing.str();
  }
}

TEST_F(IfrOvmfTest, ConditionsOfTheOvmfFormsetsEvaluate) {
  std::vector<uint8_t> bytes = ReadFile("/usr/share/OVMF/OVMF_CODE_4M.fd");
  ASSERT_FALSE(bytes.empty());
  size_t evaluated = 0;
  for (const std::vector<uint8_t> &list : tools::ifr::FindPackageLists(bytes)) {
    for (const std::vector<uint8_t> &forms : tools::ifr::FormsPackagesOf(list)) {
      ResetEngineState();
      tools::ifr::IfrSession session;
      EFI_GUID guid{0x6F76D000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
      // The counter is static so that it runs on over all package lists: Data2 is 1 for the first
      // package, 2 for the next, and no two packages are installed under the same GUID here.
      static UINT32 serial = 0;
      guid.Data2 = static_cast<UINT16>(++serial);
      EFI_HII_HANDLE handle = session.Install(tools::ifr::PackageListAround(forms, guid));
      ASSERT_NE(handle, nullptr);
      EFI_STATUS status = session.Parse(handle, forms);
      // An aborted parse is accepted and the package passed over, while any other failure ends the
      // test.
      if (status == EFI_ABORTED) {
        continue;
      }
      ASSERT_EQ(status, EFI_SUCCESS);
      ASSERT_EQ(session.Merge(), EFI_SUCCESS);
      for (UINT32 p = 1; p < SessionPageCount(); p++) {
        const PAGE_INFO *page = SessionPage(p);
        // A null page ends the loop before its ControlCount is read.
        for (UINT32 c = 0; page != nullptr && c < page->ControlCount; c++) {
          const CONTROL_INFO *control = SessionPageControl(page, c);
          if (control == nullptr || control->Condition == nullptr) {
            continue;
          }
          IFR_VALUE value;
          UINTN consumed = 0;
          EXPECT_EQ(EvaluateIfrExpression(control, &value, &consumed), EFI_SUCCESS);
          EXPECT_GT(consumed, 0u);
          // The cast turns a negative result into a huge number, so this one bound accepts just 0
          // to 5.
          EXPECT_LE(static_cast<unsigned>(EvaluateControlCondition(control)), 5u);
          evaluated++;
        }
      }
    }
  }
  // Without this bound the test would pass with nothing checked if every package were passed over
  // or no control had a condition.
  EXPECT_GT(evaluated, 20u);
}

}  // namespace
