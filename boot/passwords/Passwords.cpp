// The post and setup passwords: their stored forms, the access level, and the prompts.
#include "boot/passwords/Passwords.h"

#include "engine/ifr/IfrSeams.h"

#include <nettle/sha2.h>

#include "boot/post/PostUiProvider.h"
#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/seams/BootSeam.h"
#include "engine/session/EngineEntry.h"
#include "engine/text/PasswordHash.h"
#include "engine/text/PostMessages.h"
#include "engine/text/TextScreen.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/VariableLib.h"
#include "platform/Protocol/KeyCode.h"
#include "platform/Protocol/Rng.h"
#include "platform/Protocol/SimpleTextIn.h"
#include "platform/Protocol/SimpleTextOut.h"
#include "platform/Protocol/StatusCode.h"
#include "platform/Protocol/SystemInfoServices.h"

UINT32 gPasswordAccess = PASSWORD_ACCESS_NONE;

namespace {

EFI_GUID kJoxVykSetupGuid = JOX_VYK_SETUP_VARIABLE_GUID;
EFI_GUID kSystemAccessGuid = SYSTEM_ACCESS_VARIABLE_GUID;

// HII strings of the prompt.
constexpr EFI_STRING_ID kEnterPasswordString = 19;
constexpr EFI_STRING_ID kInvalidPasswordString = 20;

// Signalled around the prompt for whoever listens: its start, a full or a user level granted,
// every try failed, and its end.
EFI_GUID kPromptStartSignal = {0x073E7E01, 0x2611, 0x4E85, {0xB8, 0x96, 0xA3, 0xB6, 0x76, 0x7C, 0xBA, 0x00}};
EFI_GUID kFullAccessSignal = {0x541D5A75, 0x95EE, 0x43C7, {0x9E, 0x5D, 0x23, 0x94, 0xDC, 0x48, 0x62, 0x49}};
EFI_GUID kUserAccessSignal = {0xAB1404CA, 0x4801, 0x4208, {0x98, 0xBF, 0x30, 0xD5, 0x21, 0xDA, 0xD4, 0xD3}};
EFI_GUID kPromptFailedSignal = {0xD69240C0, 0xDD40, 0x4F2D, {0x98, 0x63, 0x48, 0x48, 0xDA, 0x6E, 0x61, 0x5F}};
EFI_GUID kPromptEndSignal = {0xB9B038B0, 0xE2B6, 0x4AAB, {0x94, 0x35, 0x41, 0x65, 0xEC, 0xFE, 0xD0, 0x32}};

// Status codes of the prompt: asked for the password, and every try failed.
constexpr EFI_STATUS_CODE_VALUE kPromptProgressCode = 0x03051006;
constexpr EFI_STATUS_CODE_VALUE kPromptFailedCode = 0x03051001;

// A key is polled this often where no wait is possible (at a raised task priority).
constexpr UINTN kKeyPollMicroseconds = 10000;
constexpr UINTN kHaltPollMicroseconds = 100000;

constexpr UINT8 kBoxAttribute = 0x1F;
constexpr UINT8 kFieldAttribute = 0x71;

// Overwrites memory the compiler may not drop as dead.
VOID Wipe(VOID *Buffer, UINTN Size) {
  volatile UINT8 *Bytes = static_cast<volatile UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Size; Index++) {
    Bytes[Index] = 0;
  }
}

// Constant-time equality of Size bytes.
BOOLEAN SameBytes(const UINT8 *A, const UINT8 *B, UINTN Size) {
  UINT8 Difference = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    Difference |= static_cast<UINT8>(A[Index] ^ B[Index]);
  }
  return Difference == 0;
}

BOOLEAN AllZero(const UINT8 *Bytes, UINTN Size) {
  UINT8 Any = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    Any |= Bytes[Index];
  }
  return Any == 0;
}

//
// HMAC-SHA256 and PBKDF2 over nettle's SHA-256.
//
VOID HmacSha256(const UINT8 *Key, UINTN KeySize, const UINT8 *Data, UINTN DataSize, const UINT8 *Data2,
                UINTN Data2Size, UINT8 Mac[SHA256_DIGEST_SIZE]) {
  UINT8 Block[SHA256_BLOCK_SIZE];
  ZeroMem(Block, sizeof(Block));
  sha256_ctx Context;
  if (KeySize > SHA256_BLOCK_SIZE) {
    sha256_init(&Context);
    sha256_update(&Context, KeySize, Key);
    sha256_digest(&Context, SHA256_DIGEST_SIZE, Block);
  } else {
    CopyMem(Block, Key, KeySize);
  }
  UINT8 Pad[SHA256_BLOCK_SIZE];
  UINT8 Inner[SHA256_DIGEST_SIZE];
  for (UINTN Index = 0; Index < SHA256_BLOCK_SIZE; Index++) Pad[Index] = Block[Index] ^ 0x36;
  sha256_init(&Context);
  sha256_update(&Context, sizeof(Pad), Pad);
  sha256_update(&Context, DataSize, Data);
  if (Data2Size != 0) sha256_update(&Context, Data2Size, Data2);
  sha256_digest(&Context, sizeof(Inner), Inner);
  for (UINTN Index = 0; Index < SHA256_BLOCK_SIZE; Index++) Pad[Index] = Block[Index] ^ 0x5C;
  sha256_init(&Context);
  sha256_update(&Context, sizeof(Pad), Pad);
  sha256_update(&Context, sizeof(Inner), Inner);
  sha256_digest(&Context, SHA256_DIGEST_SIZE, Mac);
  Wipe(Block, sizeof(Block));
  Wipe(Pad, sizeof(Pad));
  Wipe(Inner, sizeof(Inner));
  Wipe(&Context, sizeof(Context));
}

// The first block of PBKDF2-HMAC-SHA256 (a derived key of at most 32 bytes).
VOID Pbkdf2Sha256(const UINT8 *Secret, UINTN SecretSize, const UINT8 *Salt, UINTN SaltSize, UINT32 Rounds,
                  UINT8 Key[SHA256_DIGEST_SIZE]) {
  const UINT8 BlockIndex[4] = {0, 0, 0, 1};
  UINT8 U[SHA256_DIGEST_SIZE];
  HmacSha256(Secret, SecretSize, Salt, SaltSize, BlockIndex, sizeof(BlockIndex), U);
  CopyMem(Key, U, sizeof(U));
  for (UINT32 Round = 1; Round < Rounds; Round++) {
    HmacSha256(Secret, SecretSize, U, sizeof(U), nullptr, 0, U);
    for (UINTN Index = 0; Index < sizeof(U); Index++) Key[Index] ^= U[Index];
  }
  Wipe(U, sizeof(U));
}

// The typed text as the 40 bytes of a field: at most 20 UTF-16LE units, upper-cased a-z,
// zero-filled. Returns the number of units.
UINTN UpperCaseField(const CHAR16 *Text, UINT8 Field[PASSWORD_FIELD_SIZE]) {
  ZeroMem(Field, PASSWORD_FIELD_SIZE);
  UINTN Count = 0;
  for (; Text[Count] != 0 && Count < PASSWORD_MAX_CHARACTERS; Count++) {
    CHAR16 Unit = Text[Count];
    if (Unit >= u'a' && Unit <= u'z') Unit = static_cast<CHAR16>(Unit - (u'a' - u'A'));
    Field[2 * Count] = static_cast<UINT8>(Unit);
    Field[2 * Count + 1] = static_cast<UINT8>(Unit >> 8);
  }
  return Count;
}

VOID DeriveKey(const UINT8 Upper[PASSWORD_FIELD_SIZE], UINTN Units, const UINT8 *Salt, UINT32 RoundsThousands,
               UINT8 Key[SHA256_DIGEST_SIZE]) {
  Pbkdf2Sha256(Upper, 2 * Units, Salt, PASSWORD_HASH_SALT_SIZE, RoundsThousands * 1000, Key);
}

VOID HaltForever(VOID) {
  // The machine stays here until it is reset: keys are read and dropped. The wait may be
  // refused (the prompt can run inside a notification): the keyboard is polled then.
  while (TRUE) {
    EFI_INPUT_KEY Key;
    if (gST->ConIn == nullptr || EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key))) {
      UINTN Index = 0;
      if (gST->ConIn == nullptr || EFI_ERROR(gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index))) {
        (void)gBS->Stall(kHaltPollMicroseconds);  // Nothing waits for these keys: no hurry.
      }
    }
  }
}

EFI_GUID kPasswordsSeenGuid = JOX_VYK_SETUP_VARIABLE_GUID;

// The installed bits of the last readable record, kept in a variable of boot-services access
// only, which an operating system cannot delete (PASSWORDS_SEEN_VARIABLE).
BOOLEAN ReadPasswordsSeen(UINT8 *Bits) {
  UINTN Size = sizeof(*Bits);
  *Bits = 0;
  return !EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(PASSWORDS_SEEN_VARIABLE), &kPasswordsSeenGuid, nullptr,
                                     &Size, Bits)) &&
         Size == sizeof(*Bits);
}

VOID WritePasswordsSeen(UINT8 Bits) {
  (void)gRT->SetVariable(const_cast<CHAR16 *>(PASSWORDS_SEEN_VARIABLE), &kPasswordsSeenGuid,
                         EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Bits), &Bits);
}

}  // namespace

PASSWORD_HALT_HANDLER gPasswordHaltHandler = HaltForever;

EFI_STATUS MakePasswordHash(const CHAR16 *Text, const UINT8 Salt[PASSWORD_HASH_SALT_SIZE],
                            UINT8 Field[PASSWORD_FIELD_SIZE]) {
  if (Text == nullptr || Salt == nullptr || Field == nullptr || Text[0] == 0 ||
      StrnLenS(Text, PASSWORD_MAX_CHARACTERS + 1) > PASSWORD_MAX_CHARACTERS) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Upper[PASSWORD_FIELD_SIZE];
  UINTN Units = UpperCaseField(Text, Upper);
  UINT8 Key[SHA256_DIGEST_SIZE];
  DeriveKey(Upper, Units, Salt, PASSWORD_HASH_ROUNDS_THOUSANDS, Key);
  Field[0] = static_cast<UINT8>(PASSWORD_ONE_WAY_MARKER);
  Field[1] = static_cast<UINT8>(PASSWORD_ONE_WAY_MARKER >> 8);
  Field[2] = PASSWORD_HASH_ROUNDS_THOUSANDS;
  Field[3] = 0;
  CopyMem(Field + 4, Salt, PASSWORD_HASH_SALT_SIZE);
  CopyMem(Field + 4 + PASSWORD_HASH_SALT_SIZE, Key, PASSWORD_HASH_KEY_SIZE);
  Wipe(Upper, sizeof(Upper));
  Wipe(Key, sizeof(Key));
  return EFI_SUCCESS;
}

BOOLEAN PasswordFieldMatches(const UINT8 Field[PASSWORD_FIELD_SIZE], const CHAR16 *Typed) {
  if (Field == nullptr || Typed == nullptr || AllZero(Field, PASSWORD_FIELD_SIZE)) {
    return FALSE;
  }
  UINT8 Upper[PASSWORD_FIELD_SIZE];
  UINTN Units = UpperCaseField(Typed, Upper);
  BOOLEAN Match = FALSE;
  UINT16 Marker = static_cast<UINT16>(Field[0] | (Field[1] << 8));
  if (Marker == PASSWORD_ONE_WAY_MARKER) {
    UINT32 Rounds = static_cast<UINT32>(Field[2] | (Field[3] << 8));
    if (Rounds != 0 && Rounds <= 1000) {
      UINT8 Key[SHA256_DIGEST_SIZE];
      DeriveKey(Upper, Units, Field + 4, Rounds, Key);
      Match = SameBytes(Key, Field + 4 + PASSWORD_HASH_SALT_SIZE, PASSWORD_HASH_KEY_SIZE);
      Wipe(Key, sizeof(Key));
    }
  } else if (IsHashedPasswordField(Field, PASSWORD_FIELD_SIZE)) {
    // The engine's earlier one-way form.
    CHAR16 Text[PASSWORD_MAX_CHARACTERS + 1];
    CopyMem(Text, Upper, PASSWORD_FIELD_SIZE);
    Text[PASSWORD_MAX_CHARACTERS] = 0;
    Match = VerifyStoredPassword(Field, PASSWORD_FIELD_SIZE, Text, FALSE);
    Wipe(Text, sizeof(Text));
  } else {
    // An older record: the upper-cased text, or that text after the encoding hook.
    UINT8 Encoded[PASSWORD_FIELD_SIZE];
    CopyMem(Encoded, Upper, sizeof(Encoded));
    RunEncodePasswordHook(reinterpret_cast<CHAR16 *>(Encoded), sizeof(Encoded));
    BOOLEAN Plain = SameBytes(Upper, Field, PASSWORD_FIELD_SIZE);
    BOOLEAN Hooked = SameBytes(Encoded, Field, PASSWORD_FIELD_SIZE);
    Match = Plain || Hooked;
    Wipe(Encoded, sizeof(Encoded));
  }
  Wipe(Upper, sizeof(Upper));
  return Match;
}

namespace {

// A salt that differs between stores: the platform's random numbers, else a digest of the clock,
// the monotonic count and a counter of this boot.
VOID FillSalt(UINT8 Salt[PASSWORD_HASH_SALT_SIZE]) {
  EFI_RNG_PROTOCOL *Rng = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiRngProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Rng))) &&
      Rng != nullptr && !EFI_ERROR(Rng->GetRNG(Rng, nullptr, PASSWORD_HASH_SALT_SIZE, Salt))) {
    return;
  }
  static UINT64 sCounter = 0;
  sCounter++;
  EFI_TIME Time = {};
  (void)gRT->GetTime(&Time, nullptr);  // Zeros still differ by the counters.
  UINT64 Monotonic = 0;
  (void)gBS->GetNextMonotonicCount(&Monotonic);
  sha256_ctx Context;
  sha256_init(&Context);
  sha256_update(&Context, sizeof(Time), reinterpret_cast<const UINT8 *>(&Time));
  sha256_update(&Context, sizeof(Monotonic), reinterpret_cast<const UINT8 *>(&Monotonic));
  sha256_update(&Context, sizeof(sCounter), reinterpret_cast<const UINT8 *>(&sCounter));
  UINT8 Digest[SHA256_DIGEST_SIZE];
  sha256_digest(&Context, sizeof(Digest), Digest);
  CopyMem(Salt, Digest, PASSWORD_HASH_SALT_SIZE);
}

}  // namespace

EFI_STATUS MakeStoredPasswordField(const CHAR16 *Text, UINT8 *Field, UINTN Size) {
  if (Text == nullptr || Field == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Size != PASSWORD_FIELD_SIZE) {
    // Not a field of the setup passwords' record: the engine's form fits any size it takes.
    return MakeHashedPassword(Text, Field, Size);
  }
  ZeroMem(Field, Size);
  if (Text[0] == 0) {
    return EFI_SUCCESS;
  }
  UINT8 Salt[PASSWORD_HASH_SALT_SIZE];
  FillSalt(Salt);
  return MakePasswordHash(Text, Salt, Field);
}

BOOLEAN VerifyStoredPasswordField(const UINT8 *Field, UINTN Size, const CHAR16 *Typed, BOOLEAN Encoded) {
  if (Field == nullptr || Typed == nullptr) {
    return FALSE;
  }
  if (Size == PASSWORD_FIELD_SIZE && Field[0] == static_cast<UINT8>(PASSWORD_ONE_WAY_MARKER) &&
      Field[1] == static_cast<UINT8>(PASSWORD_ONE_WAY_MARKER >> 8)) {
    return Typed[0] != 0 && StrnLenS(Typed, PASSWORD_MAX_CHARACTERS + 1) <= PASSWORD_MAX_CHARACTERS &&
           PasswordFieldMatches(Field, Typed);
  }
  return VerifyStoredPassword(Field, Size, Typed, Encoded);
}

EFI_STATUS ReadJoxVykSetup(JOX_VYK_SETUP *Record, UINTN *Size) {
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ZeroMem(Record, sizeof(*Record));
  UINTN Found = 0;
  UINT8 *Data = static_cast<UINT8 *>(GetVariableAlloc(u"JOXVYKSetup", &kJoxVykSetupGuid, nullptr, &Found));
  if (Size != nullptr) {
    *Size = Data != nullptr ? Found : 0;
  }
  if (Data == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = EFI_VOLUME_CORRUPTED;
  if (Found == sizeof(*Record)) {
    CopyMem(Record, Data, sizeof(*Record));
    Status = EFI_SUCCESS;
  }
  Wipe(Data, Found);
  FreePool(Data);
  return Status;
}

UINT8 GetInstalledPasswords(VOID) {
  JOX_VYK_SETUP Record;
  EFI_STATUS Status = ReadJoxVykSetup(&Record, nullptr);
  UINT8 Bits = 0;
  UINT8 Seen = 0;
  BOOLEAN SeenRead = ReadPasswordsSeen(&Seen);
  if (Status == EFI_VOLUME_CORRUPTED) {
    Bits = PASSWORD_USER_INSTALLED | PASSWORD_ADMIN_INSTALLED;
  } else if (!EFI_ERROR(Status)) {
    Bits = static_cast<UINT8>((AllZero(Record.UserPassword, PASSWORD_FIELD_SIZE) ? 0 : PASSWORD_USER_INSTALLED) |
                              (AllZero(Record.AdministratorPassword, PASSWORD_FIELD_SIZE) ? 0 : PASSWORD_ADMIN_INSTALLED));
    if (!SeenRead || Seen != Bits) {
      WritePasswordsSeen(Bits);
    }
  } else if (SeenRead) {
    // The record is gone but passwords were set: they still count, and as nothing can match
    // them the machine stays closed until the board's NVRAM is cleared.
    Bits = static_cast<UINT8>(Seen & (PASSWORD_USER_INSTALLED | PASSWORD_ADMIN_INSTALLED));
  }
  Wipe(&Record, sizeof(Record));
  return Bits;
}

UINT32 DecidePasswordLevel(const CHAR16 *Typed) {
  JOX_VYK_SETUP Record;
  UINT32 Level = PASSWORD_ACCESS_NONE;
  if (Typed != nullptr && !EFI_ERROR(ReadJoxVykSetup(&Record, nullptr))) {
    BOOLEAN User = PasswordFieldMatches(Record.UserPassword, Typed);
    BOOLEAN Admin = PasswordFieldMatches(Record.AdministratorPassword, Typed);
    Level = Admin ? PASSWORD_ACCESS_FULL : (User ? PASSWORD_ACCESS_USER : PASSWORD_ACCESS_NONE);
  }
  Wipe(&Record, sizeof(Record));
  return Level;
}

VOID SetPasswordAccess(UINT32 Level) {
  gPasswordAccess = Level;
  // The forms' access states (grayed or hidden at the user level) follow the level.
  gSystemAccessLevel = Level == PASSWORD_ACCESS_USER ? 1 : 0;
  if (Level != PASSWORD_ACCESS_NONE) {
    UINT8 Value = Level == PASSWORD_ACCESS_USER ? 1 : 0;
    (void)gRT->SetVariable(const_cast<CHAR16 *>(u"SystemAccess"), &kSystemAccessGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           sizeof(Value), &Value);
  }
}

//
// The text prompt.
//

namespace {

CHAR16 *PromptString(EFI_STRING_ID Id, const CHAR16 *Fallback) {
  CHAR16 *Text = gHiiHandle != nullptr ? GetHiiString(gHiiHandle, Id, nullptr) : nullptr;
  if (Text == nullptr || Text[0] == 0) {
    FreePoolAndClear(&Text);
    Text = AllocateCopyString(Fallback);
  }
  return Text;
}

// One key: scan code and character; FALSE when the input failed for good.
BOOLEAN ReadOneKey(EFI_INPUT_KEY *Key) {
  KEY_CODE_PROTOCOL *KeyCode = nullptr;
  if (gST->ConsoleInHandle != nullptr &&
      !EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gKeyCodeProtocolGuid, reinterpret_cast<VOID **>(&KeyCode))) &&
      KeyCode != nullptr) {
    while (TRUE) {
      KEY_CODE_DATA Data;
      EFI_STATUS Status = KeyCode->ReadEfiKey(KeyCode, &Data);
      if (Status == EFI_NOT_READY) {
        UINTN Index = 0;
        EFI_STATUS Wait = gBS->WaitForEvent(1, &KeyCode->WaitForKeyEx, &Index);
        if (Wait == EFI_UNSUPPORTED) {
          (void)gBS->Stall(kKeyPollMicroseconds);  // A raised priority: poll instead.
        } else if (EFI_ERROR(Wait)) {
          return FALSE;
        }
        continue;
      }
      if (EFI_ERROR(Status)) return FALSE;
      if ((Data.KeyState.KeyToggleState & EFI_KEY_STATE_EXPOSED) != 0 && Data.Key.ScanCode == 0 &&
          Data.Key.UnicodeChar == 0) {
        continue;  // A state change alone is not a key.
      }
      *Key = Data.Key;
      return TRUE;
    }
  }
  if (gST->ConIn == nullptr) return FALSE;
  while (TRUE) {
    EFI_STATUS Status = gST->ConIn->ReadKeyStroke(gST->ConIn, Key);
    if (Status == EFI_NOT_READY) {
      UINTN Index = 0;
      EFI_STATUS Wait = gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
      if (Wait == EFI_UNSUPPORTED) {
        (void)gBS->Stall(kKeyPollMicroseconds);
      } else if (EFI_ERROR(Wait)) {
        return FALSE;
      }
      continue;
    }
    return !EFI_ERROR(Status);
  }
}

UINTN ScreenColumns() {
  UINTN Columns = 80, Rows = 24;
  if (gST->ConOut != nullptr && gST->ConOut->Mode != nullptr &&
      EFI_ERROR(gST->ConOut->QueryMode(gST->ConOut, gST->ConOut->Mode->Mode, &Columns, &Rows))) {
    Columns = 80;
  }
  return Columns;
}

UINTN ScreenRows() {
  UINTN Columns = 80, Rows = 24;
  if (gST->ConOut != nullptr && gST->ConOut->Mode != nullptr &&
      EFI_ERROR(gST->ConOut->QueryMode(gST->ConOut, gST->ConOut->Mode->Mode, &Columns, &Rows))) {
    Rows = 24;
  }
  return Rows;
}

}  // namespace

VOID DrawPasswordBox(UINT16 TitleId, UINTN Width, UINTN *Column, UINTN *Row) {
  if (!EFI_ERROR(LocatePostUiProvider()) && gPostUiProvider->PasswordBox != nullptr) {
    *Column = 0;
    *Row = 0;
    (void)gPostUiProvider->PasswordBox(TitleId, Width, Column, Row);
    return;
  }
  // The prompt is drawn on the text screen, whatever the post screen showed; the HII font
  // measures its texts.
  (void)LocateHiiProtocols();
  if (gConsoleControl != nullptr) {
    (void)gConsoleControl->SetMode(gConsoleControl, EfiConsoleControlScreenText);
  }
  if (ScreenColumns() != gMaxColumns || ScreenRows() != gMaxRows) {
    (void)SetConsoleTextMode();  // A console that keeps its mode is drawn on as it is.
  }
  ClearGraphicsScreen();
  if (gActiveScreenBuffer == nullptr) {
    (void)CreateScreenBuffers();  // Without the image nothing could be drawn.
  }
  FlushScreenBuffer();
  CHAR16 *Title = TitleId == 0xFFFF ? nullptr : PromptString(TitleId, u"Enter Password");
  UINTN TitleWidth = Title != nullptr ? GetStringColumnWidth(Title) : 0;
  UINTN Limit = gMaxColumns > 2 ? gMaxColumns - 2 : 1;
  UINTN BoxWidth = Width + 4 > TitleWidth + 6 ? Width + 4 : TitleWidth + 6;
  UINTN Lines = 1;
  if (BoxWidth >= Limit) {
    Lines = (BoxWidth + Limit - 1) / Limit;
    BoxWidth = Limit;
  }
  UINTN Top = gMaxRows > 5 ? (gMaxRows - 5) / 2 : 0;
  UINTN Left = gMaxColumns > BoxWidth + 2 ? (gMaxColumns - BoxWidth - 2) / 2 : 0;
  DrawFrame(Left, Top, BoxWidth, Lines + 4, kBoxAttribute, TRUE, FALSE);
  if (Title != nullptr) {
    DrawWrappedStringAt(Left + 2, Top, BoxWidth > 3 ? BoxWidth - 3 : 1, Lines, Title, kBoxAttribute);
  }
  FreePoolAndClear(&Title);
  *Column = gMaxColumns > BoxWidth ? (gMaxColumns - BoxWidth) / 2 + 1 : 1;
  *Row = Top + Lines + 1;
  MarkScreenRowsDirty(Top, Top + Lines + 3);
  FlushScreenBuffer();
}

VOID ShowPasswordBoxLine(UINTN Width, UINT16 Id, UINTN Column, UINTN Row, BOOLEAN Wait) {
  if (!EFI_ERROR(LocatePostUiProvider()) && gPostUiProvider->PasswordBoxLine != nullptr) {
    (void)gPostUiProvider->PasswordBoxLine(Width, Id, Column, Row, Wait);
    return;
  }
  CHAR16 *Text = PromptString(Id, u"Invalid Password");
  FillRectangle(Column, Row, Width, 1, kBoxAttribute);
  if (Text != nullptr) {
    DrawStringAt(Column, Row, Text, kBoxAttribute);
  }
  MarkScreenRowsDirty(Row >= 2 ? Row - 2 : 0, Row + 2);
  FlushScreenBuffer();
  if (Wait) {
    EFI_INPUT_KEY Key;
    while (ReadOneKey(&Key) && Key.UnicodeChar != u'\r') {
    }
    FillRectangle(Column, Row, Width, 1, kBoxAttribute);
    MarkScreenRowsDirty(Row, Row);
    FlushScreenBuffer();
  }
  FreePoolAndClear(&Text);
}

namespace {

// The masked field: one "*" per typed character, blanks for the rest, and the cursor after the
// last character (on the last cell when the field is full).
VOID DrawPasswordField(UINTN Column, UINTN Row, UINTN Cells, UINTN Count) {
  CHAR16 Field[PASSWORD_MAX_CHARACTERS + 1];
  UINTN Shown = Cells <= PASSWORD_MAX_CHARACTERS ? Cells : PASSWORD_MAX_CHARACTERS;
  for (UINTN Index = 0; Index < Shown; Index++) Field[Index] = Index < Count ? u'*' : u' ';
  Field[Shown] = 0;
  FillRectangle(Column, Row, Shown, 1, kFieldAttribute);
  DrawStringAt(Column, Row, Field, kFieldAttribute);
  MarkScreenRowsDirty(Row, Row);
  FlushScreenBuffer();
  if (gST->ConOut != nullptr && Shown != 0) {
    UINTN Cursor = Count < Shown ? Count : Shown - 1;
    (void)gST->ConOut->SetCursorPosition(gST->ConOut, Column + Cursor, Row);
  }
}

}  // namespace

EFI_STATUS ReadPasswordLine(CHAR16 *Buffer, UINTN Maximum, UINTN Column, UINTN Row) {
  ZeroMem(Buffer, (Maximum + 1) * sizeof(CHAR16));
  if (!EFI_ERROR(LocatePostUiProvider()) && gPostUiProvider->ReadPasswordLine != nullptr) {
    // The provider draws and reads the line; the text it hands back is checked here, like any
    // typed text, and the provider's own answer grants nothing.
    EFI_STATUS Status = gPostUiProvider->ReadPasswordLine(Buffer, Maximum, Column, Row, 0);
    Buffer[Maximum] = 0;
    if (EFI_ERROR(Status)) {
      Wipe(Buffer, (Maximum + 1) * sizeof(CHAR16));
      return Status == EFI_ABORTED ? EFI_ABORTED : EFI_DEVICE_ERROR;
    }
    return EFI_SUCCESS;
  }
  UINTN Count = 0;
  DrawPasswordField(Column, Row, Maximum, Count);
  while (TRUE) {
    EFI_INPUT_KEY Key;
    if (!ReadOneKey(&Key)) {
      Wipe(Buffer, (Maximum + 1) * sizeof(CHAR16));
      return EFI_DEVICE_ERROR;
    }
    if (Key.ScanCode == SCAN_ESC && Key.UnicodeChar == 0) {
      Wipe(Buffer, (Maximum + 1) * sizeof(CHAR16));
      return EFI_ABORTED;
    }
    if (Key.UnicodeChar == u'\r') {
      return EFI_SUCCESS;
    }
    if (Key.UnicodeChar == u'\b') {
      if (Count > 0) Buffer[--Count] = 0;
    } else if (Key.UnicodeChar >= 0x20 && Key.UnicodeChar <= 0x7E) {
      if (Count < Maximum) Buffer[Count++] = Key.UnicodeChar;
    } else if (Key.UnicodeChar == 0 && Key.ScanCode == 0) {
      RunHook(HOOK_INVALID_KEY, nullptr);
    }
    DrawPasswordField(Column, Row, Maximum, Count);
  }
}

UINT32 PromptPostPassword(UINT32 *Attempts) {
  SignalProtocolNotify(&kPromptStartSignal);
  ReportStatusCodeValue(EFI_PROGRESS_CODE, kPromptProgressCode);
  RunHookWithArgs(HOOK_CHECK_POST_KEYS, &CheckPostHotKeys, nullptr, nullptr);
  if (gST->ConIn != nullptr) {
    (void)gST->ConIn->Reset(gST->ConIn, FALSE);
  }
  SCREEN_BUFFER *Screen = SaveScreenBuffer();
  // The box is as wide as the failure line needs, at least the longest password.
  UINTN Width = PASSWORD_MAX_CHARACTERS;
  if (CHAR16 *Invalid = PromptString(kInvalidPasswordString, u"Invalid Password"); Invalid != nullptr) {
    UINTN Cells = GetStringColumnWidth(Invalid);
    Width = Cells > Width ? Cells : Width;
    FreePool(Invalid);
  }
  UINT32 Installed = GetInstalledPasswords();
  UINTN Column = 0, Row = 0;
  DrawPasswordBox(kEnterPasswordString, Width, &Column, &Row);
  UINT32 Granted = 0;
  CHAR16 Typed[PASSWORD_MAX_CHARACTERS + 1];
  while (*Attempts != 0) {
    EFI_STATUS Status = ReadPasswordLine(Typed, PASSWORD_MAX_CHARACTERS, Column, Row);
    if (Status == EFI_ABORTED) {
      continue;  // Esc uses no attempt.
    }
    if (EFI_ERROR(Status)) {
      break;  // No input: nothing is granted.
    }
    Granted = DecidePasswordLevel(Typed) & Installed;
    Wipe(Typed, sizeof(Typed));
    if (Granted != 0) {
      break;
    }
    (*Attempts)--;
    ShowPasswordBoxLine(PASSWORD_MAX_CHARACTERS, kInvalidPasswordString, Column, Row, *Attempts != 0);
  }
  Wipe(Typed, sizeof(Typed));
  UINT32 Level = PASSWORD_ACCESS_NONE;
  if (Granted != 0) {
    ClearTextScreen();  // Blanks of attribute 7.
    FlushScreenBuffer();
    // Only a user password installed: it opens everything.
    Level = (Installed & PASSWORD_ADMIN_INSTALLED) != 0 ? Granted : PASSWORD_ACCESS_FULL;
    SetPasswordAccess(Level);
    SignalProtocolNotify(Level == PASSWORD_ACCESS_FULL ? &kFullAccessSignal : &kUserAccessSignal);
  } else {
    SignalProtocolNotify(&kPromptFailedSignal);
    ReportStatusCodeValue(EFI_ERROR_CODE | EFI_ERROR_MAJOR, kPromptFailedCode);
    ShowPasswordBoxLine(PASSWORD_MAX_CHARACTERS, kInvalidPasswordString, Column, Row, FALSE);
  }
  SignalProtocolNotify(&kPromptEndSignal);
  if (Screen != nullptr) {
    RestoreScreenBuffer(Screen);
  }
  return Level;
}

UINT64 EFIAPI CheckPostPassword(VOID) {
  if (gPasswordAccess != PASSWORD_ACCESS_NONE) {
    return 0;
  }
  if ((GetInstalledPasswords() & PASSWORD_USER_INSTALLED) == 0) {
    return 0;
  }
  UINT32 Attempts = 3;
  if (PromptPostPassword(&Attempts) != PASSWORD_ACCESS_NONE) {
    return 1;
  }
  gPasswordHaltHandler();
  return 0;
}

UINT64 EFIAPI CheckUserPasswordPolicy(VOID) {
  // The platform decides whether post asks: its record's byte 0 clear (or no record), its byte
  // 69 set to 1, or the CheckUserPSW switch on.
  EFI_GUID SwitchGuid = CHECK_USER_PSW_VARIABLE_GUID;
  UINT8 Switch = 0;
  UINTN Size = sizeof(Switch);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"CheckUserPSW"), &SwitchGuid, nullptr, &Size, &Switch)) ||
      Size != sizeof(Switch)) {
    Switch = 0;
  }
  PLATFORM_RECORD *Record = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gPlatformRecordGuid, nullptr, reinterpret_cast<VOID **>(&Record)))) {
    Record = nullptr;
  }
  if (Record == nullptr || Record->Bytes[0] == 0 || Record->Bytes[69] == 1 || Switch != 0) {
    return CheckPostPassword();
  }
  return 0;
}

VOID EFIAPI CheckSetupPassword(VOID) {
  if (gPasswordAccess != PASSWORD_ACCESS_NONE) {
    return;
  }
  if ((GetInstalledPasswords() & PASSWORD_ADMIN_INSTALLED) == 0) {
    SetPasswordAccess(PASSWORD_ACCESS_FULL);
    return;
  }
  UINT32 Attempts = 3;
  if (PromptPostPassword(&Attempts) == PASSWORD_ACCESS_NONE) {
    gPasswordHaltHandler();
  }
}

VOID ResetPostPasswordState(VOID) {
  gPasswordAccess = PASSWORD_ACCESS_NONE;
  gPasswordHaltHandler = HaltForever;
}
