// The board the text-mode tests run on: the HII font that measures text, the console set in its
// 100 x 31 mode with the text console's call log, the engine's two screen images, and helpers that
// read the console's grid and compare it with golden grids under tests/fixtures/text.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/HiiStrings.h"
#include "engine/text/TextScreen.h"
#include "host/consoles/Consoles.h"
#include "host/hii/HostHii.h"
#include "platform/Library/UefiLib.h"

namespace textmode {

using host::consoles::TextCall;

class TextModeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    gHiiFont = host::HiiFont();
    ASSERT_EQ(host::consoles::InstallConsoles(ConsoleOptions()), EFI_SUCCESS);
    mConsole = host::consoles::Consoles()->textOut.get();
    ASSERT_EQ(CreateScreenBuffers(), EFI_SUCCESS);
    ASSERT_EQ(SetConsoleTextMode(), EFI_SUCCESS);
    ASSERT_EQ(gMaxColumns, 100u);
    ASSERT_EQ(gMaxRows, 31u);
    mConsole->SetCallLog(&mCalls);
  }

  void TearDown() override {
    if (mConsole != nullptr) {
      mConsole->SetCallLog(nullptr);
    }
  }

  virtual host::consoles::ConsoleOptions ConsoleOptions() {
    host::consoles::ConsoleOptions options;
    options.textOnScreen = false;
    return options;
  }

  // Marks every row dirty and flushes.
  static void FlushAll() {
    MarkScreenRowsDirty(0, gMaxRows - 1);
    FlushScreenBuffer();
  }

  // The calls of one kind in the log.
  std::vector<TextCall> CallsOf(TextCall::Kind kind) const {
    std::vector<TextCall> found;
    for (const TextCall &call : mCalls) {
      if (call.kind == kind) {
        found.push_back(call);
      }
    }
    return found;
  }

  // What the console shows: every row as text, then (with attributes) every row's attributes as
  // two hex digits per cell.
  std::string Grid(bool withAttributes = true) const {
    std::ostringstream out;
    for (uint32_t row = 0; row < mConsole->rows(); row++) {
      std::string line = mConsole->RowText(row);
      while (!line.empty() && line.back() == ' ') {
        line.pop_back();
      }
      out << line << "|\n";
    }
    if (withAttributes) {
      out << "--\n";
      static const char kHex[] = "0123456789ABCDEF";
      for (uint32_t row = 0; row < mConsole->rows(); row++) {
        std::string line;
        for (uint8_t attribute : mConsole->RowAttributes(row)) {
          attribute &= 0x7F;  // The wide-character flag is the console's own.
          line += kHex[attribute >> 4];
          line += kHex[attribute & 0xF];
        }
        out << line << "\n";
      }
    }
    return out.str();
  }

  // Compares the grid with tests/fixtures/text/<name>.txt. FW_UPDATE_GOLDEN=1 rewrites the file.
  void ExpectGolden(const std::string &name, bool withAttributes = true) const {
    std::string path = std::string(FW_TEXT_FIXTURES) + "/" + name + ".txt";
    std::string actual = Grid(withAttributes);
    const char *update = std::getenv("FW_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
      std::ofstream(path, std::ios::binary) << actual;
      return;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file.good()) << "missing golden grid " << path << "; the console shows:\n" << actual;
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "golden grid " << path;
  }

  // The engine's image of a cell.
  static CHAR16 CharAt(UINTN column, UINTN row) { return gActiveScreenBuffer->Character[row * gMaxColumns + column]; }
  static UINT8 AttributeAt(UINTN column, UINTN row) {
    return gActiveScreenBuffer->Attribute[row * gMaxColumns + column];
  }
  // A row of the engine's image as UTF-16, Count cells from Column.
  static std::u16string ImageRow(UINTN row, UINTN column = 0, UINTN count = 0) {
    if (count == 0) {
      count = gMaxColumns - column;
    }
    return std::u16string(reinterpret_cast<const char16_t *>(&gActiveScreenBuffer->Character[row * gMaxColumns + column]),
                          count);
  }

  host::consoles::TextConsole *mConsole = nullptr;
  std::vector<TextCall> mCalls;
};

}  // namespace textmode
