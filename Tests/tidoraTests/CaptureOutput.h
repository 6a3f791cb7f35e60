#pragma once
// What a piece of the tool writes to std::cout, captured in-process.

#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace tidora::testing {

inline std::string captureOutput(const std::function<void()>& write) {
    std::ostringstream captured;
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    try {
        write();
    } catch (...) {
        std::cout.rdbuf(saved);
        throw;
    }
    std::cout.rdbuf(saved);
    return captured.str();
}

}  // namespace tidora::testing
