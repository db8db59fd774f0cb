// The board's text console: a grid of character cells with attributes behind the simple text
// output protocol, readable by tests and the simulator as rows of text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/consoles/DeviceSupport.h"
#include "platform/Protocol/SimpleTextOut.h"

namespace host::consoles {

struct TextMode {
  uint32_t columns;
  uint32_t rows;  // A mode of 0 x 0 is listed but absent (QueryMode answers EFI_UNSUPPORTED).
};

// One cell: the character and its attribute. The second cell of a wide character holds 0 and
// carries EFI_WIDE_ATTRIBUTE like the first.
struct TextCell {
  char16_t character = u' ';
  uint8_t attribute = EFI_LIGHTGRAY;
};

// One call of the text output protocol, as the call log keeps it.
struct TextCall {
  enum class Kind { Reset, OutputString, QueryMode, SetMode, SetAttribute, ClearScreen, SetCursorPosition, EnableCursor };
  Kind kind;
  uint64_t first = 0;   // The mode, attribute, column or visible flag.
  uint64_t second = 0;  // The row of SetCursorPosition.
  std::u16string text;  // The string of OutputString.
};

class TextConsole {
 public:
  static constexpr uint32_t kSignature = 0x54434F4E;  // "TCON"

  // Mode 0 must be 80 x 25; the default list is 80 x 25, an absent 80 x 50 and 100 x 31.
  explicit TextConsole(std::vector<TextMode> modes = DefaultModes());
  TextConsole(const TextConsole &) = delete;
  TextConsole &operator=(const TextConsole &) = delete;
  ~TextConsole();

  static std::vector<TextMode> DefaultModes();

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *protocol() { return &mRecord.protocol; }
  const SIMPLE_TEXT_OUTPUT_MODE &mode() const { return mMode; }

  uint32_t columns() const { return mColumns; }
  uint32_t rows() const { return mRows; }
  const TextCell &CellAt(uint32_t column, uint32_t row) const { return mCells[row * mColumns + column]; }
  // A row as text: wide characters once (their second cell skipped), trailing blanks kept.
  std::u16string RowText16(uint32_t row) const;
  std::string RowText(uint32_t row) const;  // UTF-8.
  std::vector<std::string> Lines() const;   // Every row, UTF-8.
  // The attributes of a row, one per cell.
  std::vector<uint8_t> RowAttributes(uint32_t row) const;
  // Changes whenever a cell, the cursor or the mode changes; the window redraws on a change.
  uint64_t generation() const { return mGeneration; }

  // Whether a character has a glyph on this console.
  static bool HasGlyph(char16_t character);

  // Called after every call that changed the grid, the cursor or the mode.
  void SetChangeHook(std::function<void()> hook) { mChangeHook = std::move(hook); }
  // Whether the whole screen was cleared (ClearScreen, Reset, a mode change) since the last call:
  // a graphics console then repaints every cell, whatever was drawn over it meanwhile.
  bool TakeFullRepaint() {
    bool full = mFullRepaint;
    mFullRepaint = false;
    return full;
  }

  // A copy of everything written through OutputString, for the simulator's log.
  void SetTranscript(std::u16string *transcript) { mTranscript = transcript; }

  // Every protocol call (TestString aside) in call order, for tests that check what was sent.
  void SetCallLog(std::vector<TextCall> *log) { mCallLog = log; }

 private:
  static EFI_STATUS EFIAPI Reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String);
  static EFI_STATUS EFIAPI TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String);
  static EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns,
                                     UINTN *Rows);
  static EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber);
  static EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute);
  static EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
  static EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row);
  static EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible);

  bool ModeExists(UINTN modeNumber) const;
  void Resize(uint32_t columns, uint32_t rows);
  void Clear();
  void Changed();
  void NewLine();
  void Put(char16_t character, bool wide);
  void BreakWide(size_t cell);
  void LogCall(TextCall::Kind kind, uint64_t first = 0, uint64_t second = 0, const CHAR16 *text = nullptr);

  ProtocolRecord<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, TextConsole> mRecord{};
  SIMPLE_TEXT_OUTPUT_MODE mMode{};
  std::vector<TextMode> mModes;
  uint32_t mColumns = 0;
  uint32_t mRows = 0;
  std::vector<TextCell> mCells;
  bool mWide = false;  // Set by WIDE_CHAR inside a string, cleared by NARROW_CHAR.
  uint64_t mGeneration = 0;
  bool mFullRepaint = false;
  std::u16string *mTranscript = nullptr;
  std::vector<TextCall> *mCallLog = nullptr;
  std::function<void()> mChangeHook;
};

// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD) and back.
std::string Utf16ToUtf8(const std::u16string &text);
std::u16string Utf8ToUtf16(const std::string &text);

}  // namespace host::consoles
