#include <gtest/gtest.h>

#include "run/korvald.h"
#include "run/records.h"
#include "support/fake_host.h"

TEST(Smoke, Builds) {
  Reset_Run_Records();
  FakeHost host;
  const char* argv[] = {"korvald", "R9"};
  EXPECT_EQ(Korvald_Main(2, argv), 0);
}
