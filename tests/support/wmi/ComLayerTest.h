// Base fixture for tests of the COM and WMI layer and of its callers: each
// test starts as a fresh process would (COM security not set) and must leave
// the layer at rest, with no COM initialisation left on the thread and no
// WMI object alive.
#ifndef CORVENIX_TESTS_SUPPORT_WMI_COM_LAYER_TEST_H_
#define CORVENIX_TESTS_SUPPORT_WMI_COM_LAYER_TEST_H_

#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "platform/com/ComTesting.h"

class ComLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { resetComSecurityForTesting(); }
  void TearDown() override {
    EXPECT_EQ(comInitCountOnThisThread(), 0) << "COM initialisations left on the thread";
    EXPECT_EQ(liveWbemObjectCount(), 0) << "WMI objects still alive";
    while (comInitCountOnThisThread() > 0) CoUninitialize();
    resetComSecurityForTesting();
  }
};

#endif  // CORVENIX_TESTS_SUPPORT_WMI_COM_LAYER_TEST_H_
