// Environment settings as the provider reads them, on every platform: set by the host at run
// time, refused when empty or too long for the caller's room.
#include <gtest/gtest.h>

#include "host.h"
#include "platform.h"

TEST(Environment, ReadsWhatTheHostSet) {
    const char* name = "KFPROV_PLATFORM_TEST_SETTING";
    char value[8] = "x";
    kftest::UnsetEnv(name);
    EXPECT_FALSE(kf::Platform_Environment(name, value, sizeof value));
    kftest::SetEnv(name, "1");
    ASSERT_TRUE(kf::Platform_Environment(name, value, sizeof value));
    EXPECT_STREQ(value, "1");
    kftest::SetEnv(name, "1234567");
    EXPECT_TRUE(kf::Platform_Environment(name, value, sizeof value));
    EXPECT_STREQ(value, "1234567");
    kftest::SetEnv(name, "12345678");
    EXPECT_FALSE(kf::Platform_Environment(name, value, sizeof value)) << "no room for the NUL";
    kftest::UnsetEnv(name);
    EXPECT_FALSE(kf::Platform_Environment(name, value, sizeof value));
}
