#include "platform/platform_win32.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformWin32Test, Placeholder) { EXPECT_EQ(platform::NameLength("abc"), 3u); }

}  // namespace
