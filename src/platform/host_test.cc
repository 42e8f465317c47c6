/*
 * Tests the host layer: environment lookup that tries the exact name before a case-blind match,
 * the program path, a clock fixed for tests, country information read from locale date, time and
 * thousands formats, and volume labels on the host and in a recording fake. The fault seam tests
 * differ by whether VELM_FAULT_INJECTION is defined. Tests that change the environment undo it at
 * their end, LC_ALL through the LocaleEnvironment fixture.
 */
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>

#include "platform/clock.h"
#include "platform/country.h"
#include "platform/environment.h"
#include "platform/fake_volume_labels.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/volume_label.h"
#include "test_util.h"

namespace {

// Both spellings are set, so the exact-case lookup is shown to win over the case-blind one. The
// third name is found only case-blind, and an unset or empty name gives an empty string.
TEST(EnvironmentTest, ExactNameFirstThenCaseBlind) {
  setenv("VELM_TEST_MIXED", "upper", 1);
  setenv("velm_test_mixed", "lower", 1);
  setenv("Velm_Test_Only", "only", 1);
  EXPECT_EQ("upper", GetEnvironment("VELM_TEST_MIXED"));
  EXPECT_EQ("lower", GetEnvironment("velm_test_mixed"));
  EXPECT_EQ("only", GetEnvironment("VELM_TEST_ONLY"));
  EXPECT_EQ("", GetEnvironment("VELM_TEST_UNSET"));
  EXPECT_EQ("", GetEnvironment(""));
  unsetenv("VELM_TEST_MIXED");
  unsetenv("velm_test_mixed");
  unsetenv("Velm_Test_Only");
}

TEST(EnvironmentTest, ProgramPathIsTheRunningExecutable) {
  // The path must be absolute, and its last component must equal the name given here.
  SetProgramArgument("platform_tests");
  std::string path = ProgramPath();
  EXPECT_EQ('/', path.front());
  EXPECT_EQ("platform_tests", path.substr(path.rfind('/') + 1));
}

TEST(ClockTest, FixedClockForTestsAndBack) {
  // While a fixed clock is set, Now returns its fields; an empty value restores the real clock,
  // checked only loosely through the year.
  SetClockForTests({2024, 2, 29, 23, 59, 58});
  LocalTime fixed = Now();
  EXPECT_EQ(2024, fixed.year);
  EXPECT_EQ(29, fixed.day);
  EXPECT_EQ(58, fixed.second);
  SetClockForTests({});
  EXPECT_GE(Now().year, 2024);
}

TEST(CountryTest, FormatsGiveOrderAndSeparators) {
  struct {
    const char* date;
    const char* time;
    const char* thousands;
    int dateFormat;
    char dateSeparator, timeSeparator, thousandsSeparator;
  } cases[] = {
      {"%m/%d/%y", "%H:%M:%S", ",", 0, '/', ':', ','},
      {"%d.%m.%Y", "%H:%M:%S", ".", 1, '.', ':', '.'},
      {"%Y-%m-%d", "%T", "", 2, '-', ':', ','},
      {"%F", "%H.%M.%S", "'", 2, '-', '.', '\''},
      {"%D", "%r", "\xe2\x80\xaf", 0, '/', ':', ' '},
      {"%e/%m/%Y", "%Hh%M", " ", 1, '/', 'h', ' '},
      {"%Oe-%b-%y", "%k:%M", ",", 1, '-', ':', ','},
  };
  // Each row gives the formats and the expected order number and separators. "%d.%m.%Y" is day
  // first (order 1) with '.', "%F" and "%Y-%m-%d" are year first (order 2) with '-', "%Hh%M" gives
  // 'h' between hours and minutes, and an empty thousands string gives ','.
  for (const auto& c : cases) {
    CountryInfo info = CountryInfoFromFormats(c.date, c.time, c.thousands);
    EXPECT_TRUE(info.available) << c.date;
    EXPECT_EQ(c.dateFormat, info.dateFormat) << c.date;
    EXPECT_EQ(c.dateSeparator, info.dateSeparator) << c.date;
    EXPECT_EQ(c.timeSeparator, info.timeSeparator) << c.time;
    EXPECT_EQ(c.thousandsSeparator, info.thousandsSeparator) << c.thousands;
  }
  // A format of only the weekday name has no day, month or year order, so nothing is available.
  EXPECT_FALSE(CountryInfoFromFormats("%A", "%T", ",").available);
}

// Saves LC_ALL as each test starts, keeping an unset one as empty, and restores or unsets it at
// the end, so later tests see the locale they began with; an empty value comes back unset.
class LocaleEnvironment : public ::testing::Test {
 protected:
  void TearDown() override {
    if (saved_.empty()) {
      unsetenv("LC_ALL");
    } else {
      setenv("LC_ALL", saved_.c_str(), 1);
    }
  }
  std::string saved_ = getenv("LC_ALL") ? getenv("LC_ALL") : "";
};

TEST_F(LocaleEnvironment, PlainLocalesHaveNoCountryInformation) {
  // Plain locales report unavailable but still give the defaults: order 0 with '/' and ','.
  for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
    setenv("LC_ALL", name, 1);
    CountryInfo info = HostCountryInfo();
    EXPECT_FALSE(info.available) << name;
    EXPECT_EQ(0, info.dateFormat);
    EXPECT_EQ('/', info.dateSeparator);
    EXPECT_EQ(',', info.thousandsSeparator);
  }
}

// Whether the C library can load the named locale; the probe is freed right away.
bool LocaleAvailable(const char* name) {
  locale_t probe = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (probe == static_cast<locale_t>(0)) return false;
  freelocale(probe);
  return true;
}

TEST_F(LocaleEnvironment, GermanLocaleIsRead) {
  // Most machines have no German locale generated; compile a private one
  // (with LOCPATH set, the system's locale archive is not read).
  ScopedTempDir dir;
  ScopedEnvironment path("LOCPATH", dir.path());
  // localedef compiles the locale into the temporary directory named by LOCPATH; where that fails
  // the test is skipped, not failed.
  if (RunShell("localedef -i de_DE -f UTF-8 ./de_DE.UTF-8") != 0) {
    GTEST_SKIP() << "localedef cannot compile de_DE.UTF-8";
  }
  // Asserted so that a locale the library still cannot load stops the test before the checks
  // below.
  ASSERT_TRUE(LocaleAvailable("de_DE.UTF-8"));
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  CountryInfo info = HostCountryInfo();
  EXPECT_TRUE(info.available);
  EXPECT_EQ(1, info.dateFormat);
  EXPECT_EQ('.', info.dateSeparator);
  EXPECT_EQ('.', info.thousandsSeparator);
}

// Writes to the host labels are dropped and reads give empty. The fake strips blanks and dots when
// read, records each call as text, and an empty write leaves no label behind.
TEST(VolumeLabelsTest, HostHasNoneAndTheFakeRecords) {
  VolumeLabels& host = HostVolumeLabels();
  host.Write("ANYTHING", 3);
  EXPECT_EQ("", host.Read(3));

  FakeVolumeLabels fake;
  fake.labels[3] = "MY DISK.1";
  EXPECT_EQ("MYDISK1", fake.Read(3));
  fake.Write("NEW", 3);
  fake.Remove(4);
  fake.Write("", 3);
  EXPECT_TRUE(fake.labels.empty());
  EXPECT_EQ((std::vector<std::string>{"Read 3", "Write 3 NEW", "Remove 4", "Write 3 "}),
            fake.calls);
}

#ifdef VELM_FAULT_INJECTION

// Runs as a death test, so VELM_FAULT cannot reach other tests. With "2:28" the second seam call
// fails with errno 28: MakeDirectory reports kDosWriteError and creates nothing, while the first
// and third calls succeed.
TEST(FaultInjectionTest, TheChosenCallFailsWithTheErrno) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScopedTempDir dir;
        setenv("VELM_FAULT", "2:28", 1);
        bool ok = MakeDirectory("a") == 0 && MakeDirectory("b") == kDosWriteError &&
                  MakeDirectory("c") == 0 && !IsDirectory("b");
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// With "3:kill", SIGKILL ends the process at the third seam call, of the open and two writes, so
// _exit(0) is never reached.
TEST(FaultInjectionTest, KillEndsTheProcessAtTheChosenCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScopedTempDir dir;
        setenv("VELM_FAULT", "3:kill", 1);
        File f;
        f.Open("x", File::Mode::kCreate);
        f.Write("1", 1);
        f.Write("2", 1);
        _exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
}

#else

// Without the seam built in, VELM_FAULT is read by nothing: InjectedFault gives 0 and
// MakeDirectory succeeds.
TEST(FaultInjectionTest, NothingFailsWithoutTheSeam) {
  ScopedTempDir dir;
  setenv("VELM_FAULT", "1:28", 1);
  EXPECT_EQ(0, InjectedFault("MakeDirectory"));
  EXPECT_EQ(0, MakeDirectory("a"));
  unsetenv("VELM_FAULT");
}

#endif

}  // namespace
