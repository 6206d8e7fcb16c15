// Result<T, E>: either a value or a failure, for operations that must not throw across
// threads. E defaults to a text (the German error texts of the service client).
// Result<void, E> is an act that only succeeds or fails: `if (auto done = act())` reads
// as success, and the failure's text is done.error().
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace halvic {

template <class E>
struct Failure {
    E error;
};
template <class E>
Failure(E) -> Failure<E>;
inline Failure<std::string> fail_with(std::string text) { return {std::move(text)}; }

template <class T, class E = std::string>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class F>
    Result(Failure<F> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { assert(!ok()); return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

template <class E>
class Result<void, E> {
public:
    // Success: `return {};`.
    Result() = default;
    template <class F>
    Result(Failure<F> failure) : error_(E(std::move(failure.error))) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }

    const E& error() const { assert(!ok()); return *error_; }

private:
    std::optional<E> error_;
};

}  // namespace halvic
