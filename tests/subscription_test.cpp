/*
 * Checks an observer list whose add hands back a handle that keeps the observer registered.
 * Observers append their names to a Calls vector, so its final content shows who was called, in
 * what order and in which round. Resetting or overwriting a handle takes its observer off the
 * list, while moving it does not. Handle and list may be destroyed in either order.
 */
#include "pc/subscription.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using List = pc::ObserverList<std::function<void(Calls&)>>;

std::function<void(Calls&)> Named(const std::string& name) {
    return [name](Calls& calls) { calls.push_back(name); };
}

TEST(Subscription, AnObserverIsCalledInOrderUntilItsHandleIsGone) {
    List list;
    Calls calls;
    pc::Subscription a = list.add(Named("a"));
    std::optional<pc::Subscription> b = list.add(Named("b"));
    pc::Subscription c = list.add(Named("c"));
    list.notify([&](auto& observer) { observer(calls); });
    b.reset();
    pc::Subscription moved = std::move(c);  // the move keeps it on the list
    list.notify([&](auto& observer) { observer(calls); });
    a.reset();
    list.notify([&](auto& observer) { observer(calls); });
    EXPECT_EQ(calls, (Calls{"a", "b", "c", "a", "c", "c"}));
    moved = pc::Subscription();
    EXPECT_TRUE(list.empty());
}

TEST(Subscription, ObserversMayLeaveAndJoinWhileTheListIsNotified) {
    List list;
    Calls calls;
    pc::Subscription second, joined;
    bool joined_once = false;
    pc::Subscription first = list.add([&](Calls& into) {
        into.push_back("first");
        second.reset();  // not called in this round any more
        if (!joined_once) joined = list.add(Named("joined"));
        joined_once = true;
    });
    second = list.add(Named("second"));
    list.notify([&](auto& observer) { observer(calls); });
    list.notify([&](auto& observer) { observer(calls); });
    // The second observer is removed before its turn in round one. The one added during that round
    // is first called in round two.
    EXPECT_EQ(calls, (Calls{"first", "first", "joined"}));
}

// The recorder's trace writer may be declared before the machine it watches.
TEST(Subscription, AHandleMayOutliveItsListAndKeepsNoObserverAlive) {
    const auto token = std::make_shared<int>(0);
    pc::Subscription handle;
    {
        List list;
        handle = list.add([token](Calls&) {});
        // One count is token itself, the other the copy captured by the stored lambda, which must
        // go with the list although handle still exists.
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_EQ(token.use_count(), 1);
    handle.reset();
}

}  // namespace
