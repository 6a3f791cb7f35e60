#pragma once
// The answer of a host's file-system call that gives a value: the value, or the errno it failed
// with. DomainHost's calls return it and the mount's handlers reply from it, so that a call is one
// result to test instead of an int beside out-parameters.

#include <cassert>
#include <optional>
#include <utility>

namespace tidora::FileProvider {

// A failure's errno (never 0); converts to any ErrnoOr, so that a call can `return Errno{EIO};`.
struct Errno {
    int value = 0;
};

template <class T>
class [[nodiscard]] ErrnoOr {
public:
    // Explicit, so that an int meant as an errno can never pass for a value.
    explicit ErrnoOr(T value) : m_value(std::move(value)) {}
    ErrnoOr(Errno failure) : m_error(failure.value) { assert(m_error != 0); }

    bool ok() const { return m_error == 0; }
    // 0 when there is a value.
    int error() const { return m_error; }

    // The value; only when ok().
    const T& operator*() const& { return *checked(); }
    T& operator*() & { return *checked(); }
    const T* operator->() const { return &*checked(); }

private:
    const std::optional<T>& checked() const {
        assert(ok());
        return m_value;
    }
    std::optional<T>& checked() {
        assert(ok());
        return m_value;
    }

    std::optional<T> m_value;
    int m_error = 0;
};

}  // namespace tidora::FileProvider
