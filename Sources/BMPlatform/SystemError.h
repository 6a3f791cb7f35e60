#pragma once
// One mapping of errno values to text and exceptions, for every system call of the stand-ins.

#include <stdexcept>
#include <string>

namespace tidora {

// The system's description of an errno value ("Connection refused").
std::string errnoText(int error);

// A failed system call: what was attempted, and the errno it failed with.
class SystemError : public std::runtime_error {
public:
    SystemError(const std::string& what, int error)
        : std::runtime_error(what + ": " + errnoText(error)), m_error(error) {}
    int error() const { return m_error; }

private:
    int m_error;
};

}  // namespace tidora
