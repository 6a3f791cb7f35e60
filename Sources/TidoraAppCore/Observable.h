#pragma once
// The observable values of the application's models and the signals views listen to. A view
// subscribes and keeps the Subscription as long as it wants to hear; the subscription ends when it
// is destroyed, also when it outlives the value it listens to. Everything here is for the main
// thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tidora::app {

namespace detail {

struct Slots {
    std::uint64_t nextID = 1;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const std::function<void()>>>> slots;

    void remove(std::uint64_t id) {
        std::erase_if(slots, [id](const auto& slot) { return slot.first == id; });
    }
    bool contains(std::uint64_t id) const {
        for (const auto& slot : slots) {
            if (slot.first == id) return true;
        }
        return false;
    }
};

}  // namespace detail

// Ends one connection to a Signal when destroyed or reset.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::Slots> slots, std::uint64_t id)
        : m_slots(std::move(slots)), m_id(id) {}
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept
        : m_slots(std::move(other.m_slots)), m_id(std::exchange(other.m_id, 0)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            m_slots = std::move(other.m_slots);
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset() {
        if (const auto slots = m_slots.lock()) slots->remove(m_id);
        m_slots.reset();
        m_id = 0;
    }

private:
    std::weak_ptr<detail::Slots> m_slots;
    std::uint64_t m_id = 0;
};

// Calls every connected slot, in the order connected. A slot may connect or disconnect slots while
// it runs: one disconnected meanwhile is not called, one connected meanwhile waits for the next emit.
class Signal {
public:
    Signal() : m_slots(std::make_shared<detail::Slots>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    Subscription connect(std::function<void()> slot) const {
        const std::uint64_t id = m_slots->nextID++;
        m_slots->slots.emplace_back(id,
                                    std::make_shared<const std::function<void()>>(std::move(slot)));
        return Subscription(m_slots, id);
    }

    void emit() const {
        const auto snapshot = m_slots->slots;
        // The slots may end the owner of this signal; the list itself stays alive for the loop.
        const auto keep = m_slots;
        for (const auto& [id, slot] : snapshot) {
            if (keep->contains(id)) (*slot)();
        }
    }

private:
    std::shared_ptr<detail::Slots> m_slots;
};

// A value that tells its observers when it changes, and only then: setting a value equal to the
// current one tells nobody. Each change counts one revision, so derived values can be kept until
// one of their inputs has a new revision.
template <class T>
class Observable {
public:
    Observable() = default;
    explicit Observable(T value) : m_value(std::move(value)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return m_value; }
    const T& operator*() const { return m_value; }
    const T* operator->() const { return &m_value; }

    // Replaces the value; true (and the observers told) when it differed.
    bool set(T value) {
        if (m_value == value) return false;
        m_value = std::move(value);
        ++m_revision;
        m_changed.emit();
        return true;
    }

    // Applies `change` to a copy and sets the copy.
    template <class Change>
    bool update(Change&& change) {
        T copy = m_value;
        std::forward<Change>(change)(copy);
        return set(std::move(copy));
    }

    std::uint64_t revision() const { return m_revision; }

    Subscription observe(std::function<void()> changed) const {
        return m_changed.connect(std::move(changed));
    }

private:
    T m_value{};
    std::uint64_t m_revision = 0;
    Signal m_changed;
};

}  // namespace tidora::app
