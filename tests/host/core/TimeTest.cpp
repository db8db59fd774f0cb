// The core's real-time clock, wake-up alarm, ResetSystem records and status-code reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/core/HostCore.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/StatusCode.h"
#include "tests/host/core/CoreTestSupport.h"

namespace {

// Sets the core's clock and alarm, moves virtual time forward by exact amounts, and compares the
// times read back as text. The parameterised cases send one time to both the clock and the alarm
// and expect the same answer from each. The report cases call ResetSystem and ReportStatusCode and
// then read the records that the host side kept. Those records, the reset hook and the clock
// belong to the booted core, so BootCore within a test starts them afresh.
EFI_TIME MakeTime(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, UINT8 Second,
                  INT16 TimeZone = EFI_UNSPECIFIED_TIMEZONE, UINT8 Daylight = 0, UINT32 Nanosecond = 0) {
  EFI_TIME Time = {};
  Time.Year = Year;
  Time.Month = Month;
  Time.Day = Day;
  Time.Hour = Hour;
  Time.Minute = Minute;
  Time.Second = Second;
  Time.Nanosecond = Nanosecond;
  Time.TimeZone = TimeZone;
  Time.Daylight = Daylight;
  return Time;
}

// Nanoseconds are left out, so two times that differ only within a second give equal text. Tests
// that care about the fraction check that field themselves.
std::string Text(const EFI_TIME &Time) {
  char Buffer[64];
  std::snprintf(Buffer, sizeof(Buffer), "%04u-%02u-%02u %02u:%02u:%02u tz=%d dl=%u", Time.Year, Time.Month, Time.Day,
                Time.Hour, Time.Minute, Time.Second, Time.TimeZone, Time.Daylight);
  return Buffer;
}

// Status is the answer expected from both SetTime and SetWakeupTime for this time.
struct TimeCase {
  const char *Name;
  EFI_TIME Time;
  EFI_STATUS Status;
};

class SetTimeChecks : public ::testing::TestWithParam<TimeCase> {};

TEST_P(SetTimeChecks, AnswersAndKeepsTheClockOnARefusal) {
  EFI_TIME Before = {};
  ASSERT_EQ(gRT->GetTime(&Before, nullptr), EFI_SUCCESS);
  EFI_TIME Wanted = GetParam().Time;
  EXPECT_EQ(gRT->SetTime(&Wanted), GetParam().Status);
  EXPECT_EQ(gRT->SetWakeupTime(TRUE, &Wanted), GetParam().Status);
  EFI_TIME After = {};
  ASSERT_EQ(gRT->GetTime(&After, nullptr), EFI_SUCCESS);
  // A refused time must leave the clock as it was, so the reading is compared with Before, and an
  // accepted one must read back as set, time zone and daylight bits included.
  EXPECT_EQ(Text(After), Text(GetParam().Status == EFI_SUCCESS ? Wanted : Before));
}

// Many rows sit right at a limit. An offset of -1440 minutes is a full day and still passes, while
// 1441 does not. 2024 has a February 29th, but 2100 does not, being divisible by 100 and not by
// 400. A nanosecond count of 1000000000 is one past the largest allowed. The names become part of
// the test names, which GoogleTest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetTimeChecks,
    ::testing::Values(TimeCase{"Ordinary", MakeTime(2025, 6, 15, 8, 30, 0, 60, EFI_TIME_ADJUST_DAYLIGHT), EFI_SUCCESS},
                      TimeCase{"LeapDay", MakeTime(2024, 2, 29, 23, 59, 59), EFI_SUCCESS},
                      TimeCase{"LastYear", MakeTime(9999, 12, 31, 0, 0, 0, -1440), EFI_SUCCESS},
                      TimeCase{"Month13", MakeTime(2025, 13, 1, 0, 0, 0), EFI_INVALID_PARAMETER},
                      TimeCase{"Month0", MakeTime(2025, 0, 1, 0, 0, 0), EFI_INVALID_PARAMETER},
                      TimeCase{"Feb30", MakeTime(2024, 2, 30, 0, 0, 0), EFI_INVALID_PARAMETER},
                      TimeCase{"Feb29NotLeap", MakeTime(2100, 2, 29, 0, 0, 0), EFI_INVALID_PARAMETER},
                      TimeCase{"April31", MakeTime(2025, 4, 31, 0, 0, 0), EFI_INVALID_PARAMETER},
                      TimeCase{"Day0", MakeTime(2025, 1, 0, 0, 0, 0), EFI_INVALID_PARAMETER},
                      TimeCase{"Hour24", MakeTime(2025, 1, 1, 24, 0, 0), EFI_INVALID_PARAMETER},
                      TimeCase{"Minute60", MakeTime(2025, 1, 1, 0, 60, 0), EFI_INVALID_PARAMETER},
                      TimeCase{"Second60", MakeTime(2025, 1, 1, 0, 0, 60), EFI_INVALID_PARAMETER},
                      TimeCase{"Year1899", MakeTime(1899, 12, 31, 0, 0, 0), EFI_INVALID_PARAMETER},
                      TimeCase{"Nanosecond", MakeTime(2025, 1, 1, 0, 0, 0, 0, 0, 1000000000), EFI_INVALID_PARAMETER},
                      TimeCase{"TimeZoneBeyondADay", MakeTime(2025, 1, 1, 0, 0, 0, 1441), EFI_INVALID_PARAMETER},
                      TimeCase{"UnknownDaylightBit", MakeTime(2025, 1, 1, 0, 0, 0, 0, 0x04), EFI_INVALID_PARAMETER}),
    [](const ::testing::TestParamInfo<TimeCase> &Info) { return std::string(Info.param.Name); });

TEST(TimeTest, ClockFollowsTheVirtualClockAcrossDaysAndYears) {
  EFI_TIME Start = MakeTime(2024, 12, 31, 23, 59, 58);
  ASSERT_EQ(gRT->SetTime(&Start), EFI_SUCCESS);
  // 23:59:58 plus 1.5 s is 23:59:59.5, so the text shows second 59 and the other half second is in
  // Nanosecond. The zone prints as 2047, the value for an unspecified one.
  host::AdvanceClock(1500000000ULL);  // 1.5 s.
  EFI_TIME Now = {};
  EFI_TIME_CAPABILITIES Capabilities = {};
  ASSERT_EQ(gRT->GetTime(&Now, &Capabilities), EFI_SUCCESS);
  EXPECT_EQ(Text(Now), "2024-12-31 23:59:59 tz=2047 dl=0");
  EXPECT_EQ(Now.Nanosecond, 500000000u);
  EXPECT_EQ(Capabilities.Resolution, 1u);
  // Stall counts microseconds, so this is one second. It moves the same virtual clock, carrying
  // 23:59:59.5 over into the new year at 00:00:00.5.
  ASSERT_EQ(gBS->Stall(1000000), EFI_SUCCESS);
  ASSERT_EQ(gRT->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Text(Now), "2025-01-01 00:00:00 tz=2047 dl=0");
  // January has 31 days and February 2025 has 28, together 59, which leads from January 1st to
  // March 1st. Counting 2025 as a leap year would give February 29th.
  host::AdvanceClock(59ULL * 86400 * 1000000000ULL);  // 59 days: to March 1st of a common year.
  ASSERT_EQ(gRT->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Text(Now), "2025-03-01 00:00:00 tz=2047 dl=0");
  EXPECT_EQ(gRT->GetTime(nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gRT->SetTime(nullptr), EFI_INVALID_PARAMETER);
}

TEST(TimeTest, StartTimeComesFromTheOptions) {
  host::CoreOptions Options;
  Options.rtcStart = MakeTime(2030, 7, 4, 10, 0, 0, -300);
  // The options take effect at boot, so the core is booted again with them. The offset of -300
  // minutes is stored with the time and does not shift the hour.
  host::BootCore(Options);
  EFI_TIME Now = {};
  ASSERT_EQ(gRT->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Text(Now), "2030-07-04 10:00:00 tz=-300 dl=0");
}

TEST(TimeTest, WakeupAlarmBecomesPendingWhenItsTimeComes) {
  EFI_TIME Start = MakeTime(2025, 5, 1, 6, 0, 0);
  ASSERT_EQ(gRT->SetTime(&Start), EFI_SUCCESS);
  EFI_TIME Alarm = MakeTime(2025, 5, 1, 6, 0, 10);
  ASSERT_EQ(gRT->SetWakeupTime(TRUE, &Alarm), EFI_SUCCESS);
  BOOLEAN Enabled = FALSE;
  // Starts as TRUE so that the check below passes only if the call really writes FALSE.
  BOOLEAN Pending = TRUE;
  EFI_TIME Read = {};
  ASSERT_EQ(gRT->GetWakeupTime(&Enabled, &Pending, &Read), EFI_SUCCESS);
  EXPECT_TRUE(Enabled);
  EXPECT_FALSE(Pending);
  EXPECT_EQ(Text(Read), Text(Alarm));
  // Moves exactly to the alarm time, 6:00:10, and not past it: an alarm is pending as soon as the
  // clock reaches it.
  host::AdvanceClock(10ULL * 1000000000ULL);
  ASSERT_EQ(gRT->GetWakeupTime(&Enabled, &Pending, &Read), EFI_SUCCESS);
  EXPECT_TRUE(Pending);
  // Switching the alarm off needs no time and also clears the pending state. Switching it on
  // without a time is refused further down.
  ASSERT_EQ(gRT->SetWakeupTime(FALSE, nullptr), EFI_SUCCESS);
  ASSERT_EQ(gRT->GetWakeupTime(&Enabled, &Pending, &Read), EFI_SUCCESS);
  EXPECT_FALSE(Enabled);
  EXPECT_FALSE(Pending);
  EXPECT_EQ(gRT->SetWakeupTime(TRUE, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gRT->GetWakeupTime(nullptr, &Pending, &Read), EFI_INVALID_PARAMETER);
}

TEST(ReportTest, ResetSystemIsRecordedAndHandedToTheHook) {
  int HookCalls = 0;
  // The hook captures HookCalls by reference, so it must not be called after this test has ended.
  // The BootCore call below drops it.
  host::SetResetHook([&](const host::ResetRecord &Record) {
    HookCalls++;
    EXPECT_EQ(Record.type, EfiResetWarm);
  });
  char16_t Reason[] = u"setup";
  gRT->ResetSystem(EfiResetWarm, EFI_SUCCESS, sizeof(Reason), Reason);
  // ResetSystem returns here, unlike on a real machine, so a second reset can follow. This one
  // carries no data, and its record must be empty while the first holds the 12 bytes of Reason.
  gRT->ResetSystem(EfiResetWarm, EFI_DEVICE_ERROR, 0, nullptr);
  EXPECT_EQ(HookCalls, 2);
  ASSERT_EQ(host::ResetRecords().size(), 2u);
  EXPECT_EQ(host::ResetRecords()[0].data.size(), sizeof(Reason));
  EXPECT_EQ(host::ResetRecords()[1].status, EFI_DEVICE_ERROR);
  EXPECT_TRUE(host::ResetRecords()[1].data.empty());
  // A new boot forgets the records and the hook.
  host::BootCore();
  EXPECT_TRUE(host::ResetRecords().empty());
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  // Still 2: the cold reset after the new boot did not reach the old hook, whose check for
  // EfiResetWarm would have failed.
  EXPECT_EQ(HookCalls, 2);
}

TEST(ReportTest, StatusCodesAreRecordedWithTheirDebugText) {
  EFI_STATUS_CODE_PROTOCOL *StatusCode = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, reinterpret_cast<VOID **>(&StatusCode)),
            EFI_SUCCESS);
  EFI_GUID Caller = coretest::TestGuid(80);
  ASSERT_EQ(StatusCode->ReportStatusCode(EFI_PROGRESS_CODE, EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_PC_USER_SETUP, 0,
                                         &Caller, nullptr),
            EFI_SUCCESS);
  EFI_STATUS_CODE_STRING_DATA Ascii = {};
  Ascii.DataHeader.HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
  // Size counts only the bytes after the header, so the header is subtracted from the whole
  // record. The type GUID then marks those bytes as a string.
  Ascii.DataHeader.Size = sizeof(Ascii) - sizeof(EFI_STATUS_CODE_DATA);
  Ascii.DataHeader.Type = gEfiStatusCodeDataTypeStringGuid;
  Ascii.StringType = EfiStringAscii;
  Ascii.String.Ascii = const_cast<CHAR8 *>("dhcp: offer received\n");
  ASSERT_EQ(StatusCode->ReportStatusCode(EFI_DEBUG_CODE, 0, 0, nullptr, &Ascii.DataHeader), EFI_SUCCESS);
  // Copies the header, which fits both kinds of string, and then changes the kind and the pointer
  // together. The kind tells the reader which pointer of the union is valid.
  EFI_STATUS_CODE_STRING_DATA Unicode = Ascii;
  Unicode.StringType = EfiStringUnicode;
  Unicode.String.Unicode = const_cast<CHAR16 *>(u"dns: query");
  ASSERT_EQ(StatusCode->ReportStatusCode(EFI_DEBUG_CODE, 0, 0, nullptr, &Unicode.DataHeader), EFI_SUCCESS);
  // Data whose header claims less than a string record is not read as one.
  EFI_STATUS_CODE_STRING_DATA Short = Ascii;
  // The string pointer is still good. Only the claimed size of 2 bytes is too small, so the report
  // is recorded with an empty text and not dropped.
  Short.DataHeader.Size = 2;
  ASSERT_EQ(StatusCode->ReportStatusCode(EFI_DEBUG_CODE, 0, 0, nullptr, &Short.DataHeader), EFI_SUCCESS);

  const auto &Codes = host::StatusCodes();
  ASSERT_EQ(Codes.size(), 4u);
  // The class and subclass 0x03050000 combined with the operation 0x7 give this value.
  EXPECT_EQ(Codes[0].value, 0x03050007u);
  EXPECT_TRUE(Codes[0].hasCaller);
  EXPECT_TRUE(Codes[0].callerId == Caller);
  EXPECT_EQ(Codes[1].text, "dhcp: offer received\n");
  EXPECT_EQ(Codes[2].text, "dns: query");
  EXPECT_EQ(Codes[3].text, "");
  const auto &Log = host::Log();
  // The record keeps the text as sent, with its newline, while the log holds the line without it.
  // The search compares whole entries, so a leftover newline would make it fail.
  EXPECT_NE(std::find(Log.begin(), Log.end(), "dhcp: offer received"), Log.end());
  EXPECT_NE(std::find(Log.begin(), Log.end(), "dns: query"), Log.end());
}

}  // namespace
