#pragma once
// Observers that can be removed: adding one to a list gives back a handle, and the
// observer is off the list once the handle is gone. A handle that outlives its list is
// harmless, and observers may come and go while the list is being notified.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace pc {

// Holds an observer on its list; destroying or resetting it takes the observer off.
class [[nodiscard]] Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(cancel_, {})) cancel();
    }

  private:
    std::function<void()> cancel_;
};

// Observers in the order they were added. An observer removed during a notification is
// not called again; one added during it is called from the next notification on.
template <typename Observer>
class ObserverList {
  public:
    ObserverList() = default;
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    Subscription add(Observer observer) {
        const uint64_t id = state_->next_id++;
        state_->entries.push_back({id, std::move(observer)});
        std::weak_ptr<State> state = state_;
        return Subscription([state, id] {
            if (auto alive = state.lock()) alive->remove(id);
        });
    }

    // Calls `call(observer)` for each observer on the list.
    template <typename Call>
    void notify(Call&& call) {
        State& state = *state_;
        const size_t count = state.entries.size();
        ++state.depth;
        struct Leave {
            State& state;
            ~Leave() {
                if (--state.depth == 0) state.sweep();
            }
        } leave{state};
        for (size_t i = 0; i < count; ++i)
            if (state.entries[i].id != 0) call(state.entries[i].observer);
    }

    bool empty() const {
        return std::none_of(state_->entries.begin(), state_->entries.end(),
                            [](const Entry& entry) { return entry.id != 0; });
    }

  private:
    struct Entry {
        uint64_t id;  // 0 = removed, swept when no notification runs
        Observer observer;
    };
    struct State {
        std::deque<Entry> entries;  // grows without moving what a running call holds
        uint64_t next_id = 1;
        int depth = 0;
        void remove(uint64_t id) {
            for (Entry& entry : entries)
                if (entry.id == id) entry.id = 0;
            if (depth == 0) sweep();
        }
        void sweep() {
            std::erase_if(entries, [](const Entry& entry) { return entry.id == 0; });
        }
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace pc
