#pragma once
// A value, or the one line that tells the user why there is none: how every fallible function fails,
// but for the DOS result codes the screens judge and ProgramEnd. The names are C++23 std::expected's
// (with std::string errors), so the type can give way to it.
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vex {

struct Unexpected {
    std::string message;
};
// `return vex::unexpected("...")` fails an Expected of any type.
inline Unexpected unexpected(std::string message) { return Unexpected{std::move(message)}; }

// value() on a failure: a fault of the caller, which should have looked first.
struct BadExpectedAccess : std::logic_error {
    using std::logic_error::logic_error;
};

template <typename T>
class [[nodiscard]] Expected {
public:
    // A value, or anything a value is made from (a unique_ptr to a derived class, a C string).
    template <typename U = T,
              std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Expected> &&
                                   !std::is_same_v<std::remove_cvref_t<U>, Unexpected>,
                               int> = 0>
    Expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    Expected(Unexpected failure) : state_(std::in_place_index<1>, std::move(failure.message)) {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& operator*() & { return *std::get_if<0>(&state_); }
    const T& operator*() const& { return *std::get_if<0>(&state_); }
    T&& operator*() && { return std::move(*std::get_if<0>(&state_)); }
    T* operator->() { return std::get_if<0>(&state_); }
    const T* operator->() const { return std::get_if<0>(&state_); }

    T& value() & {
        checked();
        return **this;
    }
    const T& value() const& {
        checked();
        return **this;
    }
    T&& value() && {
        checked();
        return std::move(**this);
    }
    const std::string& error() const { return *std::get_if<1>(&state_); }

private:
    void checked() const {
        if (!has_value()) throw BadExpectedAccess(error());
    }
    std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Unexpected failure) : error_(std::move(failure.message)), failed_(true) {}

    bool has_value() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return has_value(); }
    void value() const {
        if (failed_) throw BadExpectedAccess(error_);
    }
    const std::string& error() const { return error_; }

private:
    std::string error_;
    bool failed_ = false;
};

}  // namespace vex
