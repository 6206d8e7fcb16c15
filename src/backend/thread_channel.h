// A first-in first-out channel with many senders and one receiver. A send never blocks
// and never fails: once the receiver is gone, whatever is sent is dropped. Unbounded,
// unless made with a limit: then the oldest values make room for a new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace halvic {

// The limit of a bounded channel: the total weight of the values waiting in it. When a
// new value takes the total beyond `max_weight`, the oldest values that `drop_first`
// marks are dropped first, then the oldest of the others, until it fits again; a value
// heavier than the whole limit is itself dropped.
template <class T>
struct ChannelLimit {
    std::size_t max_weight = 0;
    std::function<std::size_t(const T&)> weight;
    std::function<bool(const T&)> drop_first;
};

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> queue;
    bool receiver_alive = true;

    // Bounded channels only: the limit, and per waiting value whether it goes first.
    std::optional<ChannelLimit<T>> limit;
    std::deque<std::uint8_t> marked;
    std::size_t weight = 0;

    bool push(T value) {
        if (!limit) {
            queue.push_back(std::move(value));
            return true;
        }
        const std::size_t added = limit->weight(value);
        if (added > limit->max_weight) return false;
        const bool mark = limit->drop_first && limit->drop_first(value);
        while (weight + added > limit->max_weight && !queue.empty()) {
            std::size_t victim = 0;
            for (std::size_t i = 0; i < marked.size(); ++i) {
                if (marked[i]) {
                    victim = i;
                    break;
                }
            }
            weight -= limit->weight(queue[victim]);
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(victim));
            marked.erase(marked.begin() + static_cast<std::ptrdiff_t>(victim));
        }
        queue.push_back(std::move(value));
        marked.push_back(mark ? 1 : 0);
        weight += added;
        return true;
    }

    T pop_front() {
        T value = std::move(queue.front());
        queue.pop_front();
        if (limit) {
            marked.pop_front();
            weight -= limit->weight(value);
        }
        return value;
    }

    std::deque<T> take_all() {
        std::deque<T> taken;
        taken.swap(queue);
        marked.clear();
        weight = 0;
        return taken;
    }
};
}  // namespace detail

template <class T>
class ChannelReceiver;

// Copyable: every copy sends into the same channel.
template <class T>
class ChannelSender {
public:
    ChannelSender() = default;

    // False when the value was dropped (no receiver, a sender that was never connected, or
    // a value heavier than a bounded channel's whole limit).
    bool send(T value) const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        return state_->push(std::move(value));
    }

    bool connected() const { return state_ != nullptr; }

private:
    template <class U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();
    template <class U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_bounded_channel(ChannelLimit<U> limit);
    explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// Move-only. Dropping it discards what is queued and everything sent later.
template <class T>
class ChannelReceiver {
public:
    ChannelReceiver() = default;
    ChannelReceiver(ChannelReceiver&&) noexcept = default;
    ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;
    ~ChannelReceiver() { close(); }

    // The oldest waiting value, or none at once when nothing waits.
    std::optional<T> try_receive() {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        return state_->pop_front();
    }

    // Everything waiting right now, in arrival order, without blocking.
    std::vector<T> drain() {
        std::vector<T> out;
        if (!state_) return out;
        std::deque<T> taken;
        {
            std::lock_guard lock(state_->mutex);
            taken = state_->take_all();
        }
        out.reserve(taken.size());
        for (T& value : taken) out.push_back(std::move(value));
        return out;
    }

private:
    template <class U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();
    template <class U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_bounded_channel(ChannelLimit<U> limit);
    explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    void close() {
        if (!state_) return;
        std::deque<T> dropped;  // destroyed outside the lock
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped = state_->take_all();
        }
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

// A channel holding at most `limit.max_weight` in waiting values (see ChannelLimit).
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_bounded_channel(ChannelLimit<T> limit) {
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->limit = std::move(limit);
    return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace halvic
