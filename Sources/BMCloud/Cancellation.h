#pragma once
// The stand-in for a task's cancellation: a flag shared by the copies of one value, which the
// caller sets and every blocking step of a cloud call looks at. An exchange in flight ends within
// about a second of it (the HTTP stack asks at least that often), and a wait ends at once.

#include <chrono>
#include <memory>

namespace tidora {

// A value with shared state: copies see the same flag. A default-made value can never be
// cancelled and costs nothing. Safe to use from any number of threads.
class Cancellation {
public:
    Cancellation() = default;

    // A flag that cancel() can set.
    static Cancellation make();
    // A flag that is set by its own cancel() and whenever this one is set (also when this one is
    // set already). The child does not keep its parent alive, nor the parent its children.
    Cancellation child() const;

    // Sets the flag, for good, on this value, its copies and its children; wakes their waits.
    // Does nothing on a value that can never be cancelled.
    void cancel() const;
    bool isCancelled() const;

    // Waits for the duration; false when the flag is set before or during the wait.
    bool sleepFor(std::chrono::milliseconds duration) const;

private:
    struct State;
    explicit Cancellation(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

}  // namespace tidora
