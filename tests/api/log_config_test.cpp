/*
 * Checks how the log level and module mask are read from system properties when a handle is
 * created, and how they then decide whether trace lines appear. A test sets properties first and
 * creates a handle afterwards, since creation is what copies them into the two globals. From then
 * on the mask global and the logger switch are consulted for each line, so changing either acts on
 * an existing handle. The properties outlive a single test, which is why the fixture clears them.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <climits>

#include "hwtracker.h"
#include "trace_capture.h"
#include "tracker_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Creates (and drops) a handle so that the properties are read again.
void createHandle() { HWTracker_DeleteHandle(HWTracker_CreateHandle(1)); }

class LogConfig : public ::testing::Test {
protected:
  // Passing null removes the value, so the test that expects the built-in defaults does not depend
  // on the order in which tests run.
  void TearDown() override {
    property_set("persist.camera.imglib.logs", nullptr);
    property_set("persist.camera.imglib.logsMod", nullptr);
  }
};

TEST_F(LogConfig, WithoutPropertiesTheLevelIs2AndEveryModuleIsOn) {
  createHandle();
  EXPECT_EQ(2, g_imgloglevel);
  EXPECT_EQ(65535, g_imgLogModuleMask);
}

TEST_F(LogConfig, ReadsPropertiesTheWayAtoiDoes) {
  struct Case {
    const char *text;
    int32_t value;
  };
  // Leading white space and one sign are accepted, then digits are read up to the first other
  // character: "0x10" stops at the x and gives 0, and "- 3" gives 0 because no digit follows the
  // sign. Numbers beyond 32 bits saturate at INT_MAX or INT_MIN.
  const Case cases[] = {
      {"7", 7},
      {"  \t42", 42},
      {"-7", -7},
      {"+5x", 5},
      {"abc", 0},
      {"", 0},
      {"1 2", 1},
      {"0x10", 0},
      {"- 3", 0},
      {"2147483647", INT_MAX},
      {"99999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999", INT_MIN},
  };
  for (const Case &c : cases) {
    property_set("persist.camera.imglib.logs", c.text);
    property_set("persist.camera.imglib.logsMod", c.text);
    createHandle();
    EXPECT_EQ(c.value, g_imgloglevel) << '"' << c.text << '"';
    EXPECT_EQ(c.value, g_imgLogModuleMask) << '"' << c.text << '"';
  }
}

TEST_F(LogConfig, PropertiesCanComeFromAFileNamedInTheEnvironment) {
  // This must be a writable array, because mkstemp replaces the six X characters in place.
  char path[] = "/tmp/hwtracker-props-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char text[] = "# host properties\npersist.camera.imglib.logs=9\n"
                      "persist.camera.imglib.logsMod=3\n";
  // The length leaves out the string's terminating zero, which does not belong in the file.
  ASSERT_EQ(static_cast<ssize_t>(sizeof text - 1),
            write(fd, text, sizeof text - 1));
  close(fd);
  // The variable has to be set before the handle is created, as creation does the reading.
  setenv("HOST_PROPERTY_FILE", path, 1);
  createHandle();
  EXPECT_EQ(9, g_imgloglevel);
  EXPECT_EQ(3, g_imgLogModuleMask);
  // A value set in the process takes precedence over the file.
  property_set("persist.camera.imglib.logs", "4");
  createHandle();
  EXPECT_EQ(4, g_imgloglevel);
  // Left in place, the variable would feed the file's values to later tests in this process.
  unsetenv("HOST_PROPERTY_FILE");
  unlink(path);
}

TEST_F(LogConfig, ALongPropertyValueIsCutToTheServiceLimit) {
  // 91 digits fit in the value buffer; the number saturates all the same.
  property_set("persist.camera.imglib.logsMod", std::string(200, '9').c_str());
  createHandle();
  EXPECT_EQ(INT_MAX, g_imgLogModuleMask);
}

TEST_F(LogConfig, TheGateNeedsMaskBitZeroAndTheLoggerSwitch) {
  TraceCapture trace;
  struct Case {
    const char *mask;
    int32_t loggerOn;
    bool traced;
  };
  // Only bit 0 of the mask counts: 2 and 65534 leave it clear and stay silent although other bits
  // are set, while -1 has it set. With the logger off, even masks 1 and 3 trace nothing.
  const Case cases[] = {{"2", 1, false}, {"65534", 1, false}, {"1", 1, true},
                        {"1", 0, false}, {"-1", 1, true},     {"3", 0, false}};
  for (const Case &c : cases) {
    property_set("persist.camera.imglib.logsMod", c.mask);
    corvix_dbg_set_enabled(c.loggerOn);
    // Clearing before the tracker exists means its creation lines count as well as those of the
    // frame.
    trace.clear();
    Tracker t(1);
    t.frame({});
    EXPECT_EQ(c.traced, !trace.lines.empty()) << c.mask << " " << c.loggerOn;
  }
}

TEST_F(LogConfig, TheGateIsEvaluatedAgainBeforeEveryLine) {
  TraceCapture trace;
  Tracker t(1);
  corvix_dbg_set_enabled(0);
  // Drops the lines traced while the tracker was being created, before the logger was switched
  // off.
  trace.clear();
  t.frame({});
  EXPECT_TRUE(trace.lines.empty());
  corvix_dbg_set_enabled(1);
  t.frame({});
  EXPECT_FALSE(trace.lines.empty());
  // The mask is a plain global: clearing bit 0 silences at once.
  g_imgLogModuleMask = 0xfffe;
  trace.clear();
  t.frame({});
  EXPECT_TRUE(trace.lines.empty());
}

TEST_F(LogConfig, CreationTracesTheConfigurationAndTheHandleProperties) {
  TraceCapture trace;
  property_set("persist.camera.imglib.logs", "4");
  HWTRHandle *handle = HWTracker_CreateHandle(2);
  ASSERT_NE(nullptr, handle);
  // The level comes from the property set above, while the mask shows its default of 65535. Text
  // and order must both match; floating-point values are printed with six decimals.
  EXPECT_EQ(
      (Lines{"HWTracker_CreateHandle|###Img_Loglevel 4, moduleMask 65535",
             "HWTracker_CreateHandle|Tracker V3 version : 3.0.2",
             "HWTracker_CreateHandle|Tracker Params : TRKTOL params (1.100000, "
             "0.666666, 1.500000 60.000000) FaceWieght params (2, 1), Default "
             "Thresholds (680, 640, 500) (740, 700, 500) Default AngleDiff 50, "
             "FPFILTER_CYCLE=2, LOST_PENALTY params (3, 2)",
             "HWTracker_CreateHandle|<HWTRACKERProperty FPFilterCycle=\"2\" "
             "nSwThreshold=\"640\" nSwTrackingThreshold=\"500\" >\n",
             "HWTracker_CreateHandle|<TRACKTolerance MoveDist=\"1.100000\" "
             "SizeRatioMin=\"0.666666\" SizeRatioMax=\"1.500000\" "
             "Angle=\"60.000000\" />\n",
             "HWTracker_CreateHandle|</HWTRACKERProperty>\n"}),
      trace.tagged());
  // These lines carry module 6, yet bit 0 of the mask is what lets them through. The source line
  // is only required to be positive, so moving code does not break the test.
  for (const TraceLine &line : trace.lines) {
    EXPECT_EQ(6, line.module);
    EXPECT_EQ(3, line.level);
    EXPECT_GT(line.line, 0);
  }
  HWTracker_DeleteHandle(handle);
}

} // namespace
