#pragma once
// A test whose application-support folder (and so its token store and settings) is a fresh
// scratch folder of its own, from construction until the fixture is gone.
#include <gtest/gtest.h>

#include "shared/scratch_dir.hpp"

namespace test_support {

class AppSupportTest : public ::testing::Test {
 protected:
  AppSupportTest() { scratch_.use_as_app_support(); }

  ScratchDir scratch_;
};

}  // namespace test_support
