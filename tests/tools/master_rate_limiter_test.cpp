// The master service's sliding-window limiter and token bucket, driven by a hand-held clock.
#include "RateLimiter.h"

#include <gtest/gtest.h>

using namespace pelorix::master;
using namespace std::chrono_literals;

namespace
{

using Clock = RateLimiter::Clock;

TEST(RateLimiterTest, BlocksAtTheLimitUntilTheOldestEventLeavesTheWindow)
{
    RateLimiter limiter(3, 60s);
    const Clock::time_point t0{};
    limiter.record("a", t0);
    limiter.record("a", t0 + 10s);
    EXPECT_FALSE(limiter.blocked("a", t0 + 10s));
    limiter.record("a", t0 + 20s);
    EXPECT_TRUE(limiter.blocked("a", t0 + 20s));
    EXPECT_FALSE(limiter.blocked("b", t0 + 20s)) << "keys are independent";
    // The oldest event leaves the window exactly 60 s after it: blocked just before, free at that moment.
    EXPECT_TRUE(limiter.blocked("a", t0 + 60s - 1ns));
    EXPECT_FALSE(limiter.blocked("a", t0 + 60s));
    EXPECT_TRUE(limiter.tryRecord("a", t0 + 60s));
    EXPECT_FALSE(limiter.tryRecord("a", t0 + 60s)) << "the event just taken fills the window again";
}

TEST(RateLimiterTest, ExpiredKeysLeaveAFewAtATimeAndTheTableStaysBounded)
{
    RateLimiter limiter(2, 10s, 1000);
    const Clock::time_point t0{};
    for (int i = 0; i < 1000; ++i)
        limiter.record("client" + std::to_string(i), t0);
    EXPECT_EQ(limiter.keyCount(), 1000u);
    // A full table makes room by dropping the oldest keys, never by refusing the new one.
    limiter.record("newcomer", t0 + 1s);
    EXPECT_EQ(limiter.keyCount(), 1000u);
    EXPECT_FALSE(limiter.blocked("client0", t0 + 1s));
    // Once expired, every call drops a few: steady traffic empties the table without any full rescan.
    for (int i = 0; i < 10; ++i)
        limiter.blocked("someone", t0 + 20s);
    EXPECT_EQ(limiter.keyCount(), 1000u - 80u);
    for (int i = 0; i < 1000; ++i)
        limiter.blocked("someone", t0 + 20s);
    EXPECT_EQ(limiter.keyCount(), 0u);
}

TEST(RateLimiterTest, TokenBucketGivesItsBurstThenItsRate)
{
    const Clock::time_point t0{};
    TokenBucket bucket(2.0, 2.0, t0);
    EXPECT_TRUE(bucket.take(t0));
    EXPECT_TRUE(bucket.take(t0));
    EXPECT_FALSE(bucket.take(t0));
    // One token every 500 ms: not a moment before.
    EXPECT_FALSE(bucket.take(t0 + 499ms));
    EXPECT_TRUE(bucket.take(t0 + 500ms));
    EXPECT_FALSE(bucket.take(t0 + 500ms));
    // Saved up to the burst, no further.
    EXPECT_TRUE(bucket.take(t0 + 1h));
    EXPECT_TRUE(bucket.take(t0 + 1h));
    EXPECT_FALSE(bucket.take(t0 + 1h));
}

} // namespace
