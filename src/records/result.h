// Result<T, E>: either a value or a failure, for operations that must not throw across
// threads. E defaults to a text (the German error texts of the service client).
#pragma once

#include <cassert>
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

}  // namespace halvic
