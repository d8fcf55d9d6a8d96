/*
 * Exercises a result that is either a value or an error text, through both of its outcomes. Two
 * parity helpers supply successes and failures for the int and void forms, while a small class
 * pair stands in for a device held by a move-only pointer. Each test builds its own results and
 * shares no state with the others.
 */
#include "platform/expected.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vex {
namespace {

// The virtual destructor matters: a Derived made below is destroyed through a unique_ptr to Base.
struct Base {
    virtual ~Base() = default;
    virtual int kind() const { return 1; }
};
struct Derived final : Base {
    int kind() const override { return 2; }
};

Expected<int> half(int n) {
    // Comparing with 0 also catches negative odd numbers, whose remainder is -1: 7 fails with "7
    // is odd", 8 goes on to give 4.
    if (n % 2 != 0) return unexpected(std::to_string(n) + " is odd");
    return n / 2;
}

Expected<void> even(int n) {
    if (n % 2 != 0) return unexpected("odd");
    // Empty braces are the success of the void form, which has no value to return.
    return {};
}

TEST(Expected, HoldsTheValueOrTheMessage) {
    const Expected<int> ok = half(8);
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(static_cast<bool>(ok));
    EXPECT_EQ(*ok, 4);
    EXPECT_EQ(ok.value(), 4);

    const Expected<int> bad = half(7);
    EXPECT_FALSE(bad.has_value());
    EXPECT_FALSE(static_cast<bool>(bad));
    EXPECT_EQ(bad.error(), "7 is odd");
    try {
        (void)bad.value();
        // Reached only if value() did not throw; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "value() of a failure returned";
    } catch (const BadExpectedAccess& e) {
        EXPECT_STREQ(e.what(), "7 is odd");
    }
}

TEST(Expected, AValueOfTheErrorsOwnTypeIsStillAValue) {
    // A string result and a string message are told apart by how they were made, not by type.
    Expected<std::string> word = std::string("secret");
    ASSERT_TRUE(word);
    EXPECT_EQ(*word, "secret");
    EXPECT_EQ(word->size(), 6u);
    Expected<std::string> none = unexpected("cannot read");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "cannot read");
}

TEST(Expected, VoidFormOnlySucceedsOrFails) {
    const Expected<void> ok = even(2);
    EXPECT_TRUE(ok.has_value());
    EXPECT_NO_THROW(ok.value());
    EXPECT_EQ(ok.error(), "");
    const Expected<void> bad = even(3);
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.error(), "odd");
    EXPECT_THROW(bad.value(), BadExpectedAccess);
}

TEST(Expected, MoveOnlyValuesAndConversions) {
    auto make = [](bool ok) -> Expected<std::unique_ptr<Base>> {
        if (!ok) return unexpected("no device");
        auto d = std::make_unique<Derived>();
        return d;  // a unique_ptr<Derived> taken as the base's
    };
    Expected<std::unique_ptr<Base>> made = make(true);
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)->kind(), 2);
    // The move is needed because a unique_ptr cannot be copied out; ownership passes to `owned`.
    std::unique_ptr<Base> owned = std::move(made).value();
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->kind(), 2);

    Expected<std::unique_ptr<Base>> failed = make(false);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no device");

    // A container of move-only values moves through whole.
    std::vector<std::unique_ptr<Base>> many;
    many.push_back(std::make_unique<Derived>());
    Expected<std::vector<std::unique_ptr<Base>>> all = std::move(many);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 1u);
    // Moving before the dereference takes the vector itself, as its elements cannot be copied.
    auto taken = *std::move(all);
    EXPECT_EQ(taken.front()->kind(), 2);
}

}  // namespace
}  // namespace vex
