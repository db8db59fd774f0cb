// The setup-data writer: the description language, the layout rules of compiled records, and the
// section that carries the data.
#include <gtest/gtest.h>

#include <cstring>

#include "host/fv/FvImage.h"
#include "tools/setupdata/SetupDataWriter.h"

namespace {

using tools::setupdata::ParseSetupDescription;
using tools::setupdata::SetupDataLayout;
using tools::setupdata::SetupDataSpec;
using tools::setupdata::WriteSetupData;

// Statements are numbered from 0 within their own kind, and these numbers are what the other
// statements refer to. The first page id carries no package length while the second must have one.
// Page 0 lists three controls, naming control 1 twice, and page 1 lists none, so both kinds of
// page record get measured. Control 0 leaves its destination out so that the default shows.
const char kDescription[] =
    "formset guid=1A2B3C4D-0001-0002-0102-030405060708 title=3 footer=4\n"
    "pageid guid=1A2B3C4D-0001-0002-0102-030405060708\n"
    "pageid guid=1A2B3C4D-0001-0002-0102-030405060708 class=1 package-length=0x1234  # formset 1\n"
    "variable guid=1A2B3C4D-0001-0002-0102-030405060708 name=Setup size=16 varstore=1\n"
    "control type=0\n"
    "control type=1 destination=1 flags=1\n"
    "page controls=1,0,1\n"
    "page form=0x100 pageid=1 flags=0x10\n";

TEST(SetupDataWriterTest, DescriptionBecomesTablesInTheirLayout) {
  SetupDataSpec spec;
  std::string error;
  ASSERT_TRUE(ParseSetupDescription(kDescription, &spec, &error)) << error;
  ASSERT_EQ(spec.pages.size(), 2u);
  // The description gives no page index: the parser derives it from the position of the page
  // statement.
  EXPECT_EQ(spec.pages[1].header.PageIndex, 1);
  EXPECT_EQ(spec.pages[1].header.FormId, 0x100);
  // Two page ids yield one length, because the first has none. Entry 0 of this list therefore
  // belongs to page id 1.
  EXPECT_EQ(spec.packageLengths, std::vector<uint32_t>{0x1234});
  EXPECT_EQ(spec.variables[0].Name[4], u'p');
  EXPECT_EQ(spec.controls[0].header.DestinationPageIndex, CONTROL_NO_DESTINATION);

  std::vector<uint8_t> data;
  SetupDataLayout layout;
  // Page 0 names three controls, so its record should take 32 + 12 + 4 = 48 bytes up to the start
  // of page 1.
  ASSERT_TRUE(WriteSetupData(spec, &data, &layout, &error)) << error;
  // Compiled page records: 4 bytes beyond their header and offsets, 40 bytes without controls.
  EXPECT_EQ(layout.pageOffsets[1] - layout.pageOffsets[0], 32u + 3u * 4u + 4u);
  // Page 1 is the last record, so no following page offset gives its size. The distance to the
  // control data also holds up to 7 bytes of padding, hence a range of 40 to 47 instead of one
  // value.
  EXPECT_GE(layout.header.ControlDataOffset - layout.pageOffsets[1], 40u);  // Then padding to 8.
  EXPECT_LT(layout.header.ControlDataOffset - layout.pageOffsets[1], 48u);
  // Controls start on 8-byte boundaries of the control data, which is 8-byte aligned.
  EXPECT_EQ(layout.header.ControlDataOffset % 8, 0u);
  for (uint32_t offset : layout.controlOffsets) {
    EXPECT_EQ(offset % 8, 0u);
  }
  // The package-length table ends where the special-control table starts.
  EXPECT_EQ(layout.header.SpecialControlTableOffset - layout.header.PackageLengthTableOffset, 8u);
}

// The name becomes the suffix of the generated test's name, so it must be unique and use only
// letters, digits and underscores.
struct BadDescription {
  const char *name;
  const char *text;
};

class SetupDescriptionRefusedTest : public ::testing::TestWithParam<BadDescription> {};

TEST_P(SetupDescriptionRefusedTest, IsRefused) {
  SetupDataSpec spec;
  std::string error;
  std::vector<uint8_t> data;
  // Either stage may refuse a description. The writer runs only when parsing succeeded, and
  // whichever stage refuses must fill in the error text. The layout is optional, so null is passed
  // for it.
  bool parsed = ParseSetupDescription(GetParam().text, &spec, &error);
  EXPECT_FALSE(parsed && WriteSetupData(spec, &data, nullptr, &error));
  EXPECT_FALSE(error.empty());
}

// Most texts hold one statement too few or an index one step too far. With two pages, for example,
// the valid destinations are 0 and 1, so destination=2 is refused; 0x10000 is the first value that
// needs more than 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Defects, SetupDescriptionRefusedTest,
    ::testing::Values(BadDescription{"unknown_statement", "form x=1\n"},
                      BadDescription{"field_without_value", "page controls\n"},
                      BadDescription{"unknown_field", "page colour=1\n"},
                      BadDescription{"value_too_wide", "control type=0x10000\n"},
                      BadDescription{"bad_guid", "formset guid=1A2B\n"},
                      BadDescription{"name_too_long", "variable name=ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ\n"},
                      BadDescription{"first_page_id_with_length", "pageid package-length=1\n"},
                      BadDescription{"later_page_id_without_length", "pageid\npageid\n"},
                      BadDescription{"page_names_missing_control", "control type=0\npage controls=0,7\n"},
                      // Indexes that point nowhere, and descriptions without a root page.
                      BadDescription{"empty", ""},
                      BadDescription{"only_comments", "# nothing\n\n"},
                      BadDescription{"no_page", "pageid\ncontrol type=0\n"},
                      BadDescription{"page_without_page_id", "page\n"},
                      BadDescription{"page_names_missing_page_id", "pageid\npage pageid=1\n"},
                      BadDescription{"page_names_missing_parent", "pageid\npage parent=1\n"},
                      BadDescription{"control_on_missing_page", "pageid\ncontrol page=1\npage\n"},
                      BadDescription{"control_leads_to_missing_page", "pageid\ncontrol destination=2\npage\npage\n"},
                      BadDescription{"control_names_missing_variable",
                                     "pageid\nvariable name=A size=1\ncontrol variable=1\npage\n"}),
    [](const ::testing::TestParamInfo<BadDescription> &info) { return std::string(info.param.name); });

// The indexes at their edges: the last page, no destination, variable 0 standing for none.
TEST(SetupDataWriterTest, IndexesAtTheirEdgesAreTaken) {
  SetupDataSpec spec;
  std::string error;
  // The controls name page 1 before any page statement has been read, so indexes can only be
  // judged once the whole description is known. Page 1 also names itself as parent, which is the
  // highest index that exists.
  EXPECT_TRUE(ParseSetupDescription("pageid\ncontrol page=1 destination=1 variable=0\n"
                                    "control destination=0xFFFF\npage controls=0,1\npage parent=1\n",
                                    &spec, &error))
      << error;
  // Variable 0 means none, so variable=1 needs two declarations and selects B. With A alone the
  // same control is refused, as the table above shows.
  EXPECT_TRUE(ParseSetupDescription("pageid\nvariable name=A size=1\nvariable name=B size=1\n"
                                    "control variable=1\npage\n",
                                    &spec, &error))
      << error;
}

TEST(SetupDataWriterTest, ValueAreaMustMatchTheWidths) {
  SetupDataSpec spec;
  tools::setupdata::ControlSpec control;
  // With W = 2 and one default the area must hold 2 x 2 + (2 + 2) x 1 = 8 bytes. The first attempt
  // has 7, and the byte pushed later makes it fit.
  control.header.SlotWidth = 2;
  control.header.DefaultCount = 1;
  control.valueArea.assign(2 * 2 + 4 - 1, 0);  // One byte short of 2W + (W + 2) x 1.
  spec.controls.push_back(control);
  std::vector<uint8_t> data;
  std::string error;
  EXPECT_FALSE(WriteSetupData(spec, &data, nullptr, &error));
  spec.controls[0].valueArea.push_back(0);
  // The spec has no pages or page ids and is still written, so the value area alone decides the
  // outcome of both calls.
  EXPECT_TRUE(WriteSetupData(spec, &data, nullptr, &error)) << error;
}

TEST(SetupDataWriterTest, SectionIsFreeformWithTheSetupDataGuid) {
  // Five bytes are not a multiple of the 4-byte section alignment, so a size rounded up to that
  // boundary would show in the comparison below.
  std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  std::vector<uint8_t> section;
  std::string error;
  ASSERT_TRUE(tools::setupdata::BuildSetupDataSection(data, &section, &error)) << error;
  std::vector<host::fv::Section> parsed;
  ASSERT_EQ(host::fv::ParseSections(section.data(), section.size(), 0, &parsed), EFI_SUCCESS);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].type, EFI_SECTION_FREEFORM_SUBTYPE_GUID);
  EXPECT_TRUE(parsed[0].guid == gSetupDataSectionGuid);
  // The section data as ReadSection returns it: the GUID, then the setup data.
  std::vector<uint8_t> expected = tools::setupdata::SetupDataSectionData(data);
  // The sizes must agree before the bytes are compared, or memcmp could read past the shorter
  // buffer.
  ASSERT_EQ(parsed[0].dataSize, expected.size());
  EXPECT_EQ(std::memcmp(parsed[0].data, expected.data(), expected.size()), 0);
}

}  // namespace
