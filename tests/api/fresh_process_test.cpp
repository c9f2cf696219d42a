#include <gtest/gtest.h>

#include "hwtracker.h"

// Runs in a process of its own: nothing has created a handle yet.
TEST(LoggingGlobals, AreZeroBeforeTheFirstHandleExists) {
  EXPECT_EQ(0, g_imgloglevel);
  EXPECT_EQ(0, g_imgLogModuleMask);
}
