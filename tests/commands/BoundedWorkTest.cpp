// Work on something outside the process, waited for within a bound: an answer in time is
// kept, a late one is handed to the discard and the program knows it must not wait at its end.
#include "BoundedWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace std::chrono_literals;

TEST(BoundedWork, AnAnswerInTimeIsKeptAndNothingIsLeftRunning) {
    const std::optional<int> answer = RunWithin<int>(5s, [] { return 7; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, 7);
    EXPECT_FALSE(AbandonedWork());
}

TEST(BoundedWork, ALateAnswerIsDiscardedAndTheWorkIsNotedAsLeftRunning) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto discarded = std::make_shared<std::promise<int>>();
    std::future<int> late = discarded->get_future();

    const std::optional<int> answer = RunWithin<int>(
        50ms,
        [released] {
            released.wait();
            return 42;
        },
        [discarded](int& value) { discarded->set_value(value); });

    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(AbandonedWork());
    // The work ends after its bound; its answer reaches the discard, not the caller.
    release.set_value();
    ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(late.get(), 42);
}
