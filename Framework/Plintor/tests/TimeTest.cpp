/*
 * Tests Time as a count of microseconds: SystemTime against the system clock, building from
 * seconds or microseconds, ordering, adding microseconds, and subtracting to get a difference in
 * microseconds.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Plintor/Time.h"

using namespace Kavro;

TEST(TimeTest, SystemTimeIsMicrosecondsSinceTheEpochAndMonotoneEnough) {
    const auto before = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const Time now = Time::SystemTime();
    const Time later = Time::SystemTime();
    EXPECT_GE(now.microseconds(), before);
    // 60 000 000 microseconds is a margin of one minute.
    EXPECT_LT(now.microseconds() - before, 60'000'000);
    EXPECT_LE(now, later);
    EXPECT_GE(later - now, 0);
}

TEST(TimeTest, ComparesAndConverts) {
    const Time a = Time::FromMicroseconds(1'500'000);
    const Time b = Time::FromSeconds(1.5);
    EXPECT_EQ(a, b);
    EXPECT_LT(Time(), a);
    // 1.5 s plus 500 000 microseconds is 2 s.
    EXPECT_EQ(a + 500'000, Time::FromSeconds(2.0));
    EXPECT_DOUBLE_EQ(a.seconds(), 1.5);
    EXPECT_EQ(Time::FromSeconds(2.0) - a, 500'000);
}
