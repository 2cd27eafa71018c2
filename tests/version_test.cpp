// The generated version header and the call agree with the project's
// version, the top CMakeLists.txt's project() line.
#include "shared/version.h"

#include <gtest/gtest.h>

#include <string>

TEST(Version, HeaderAndCallGiveTheProjectsVersion)
{
    EXPECT_STREQ(MICBLENDER_VERSION_STRING, MICBLENDER_VERSION);
    EXPECT_STREQ(micblenderversion(), MICBLENDER_VERSION);
    std::string parts = std::to_string(MICBLENDER_VERSION_MAJOR) + "." + std::to_string(MICBLENDER_VERSION_MINOR) +
                        "." + std::to_string(MICBLENDER_VERSION_PATCH);
    EXPECT_EQ(parts, MICBLENDER_VERSION);
}
