#pragma once
// The port through which a screen shows a file in the desktop's file manager ("Show in Finder").
// The application's implementation asks the file manager to select the file and opens its folder
// where none answers; the tests record the paths.
//
// Main thread only; reveal returns at once and reports nothing: a file manager that cannot show
// the file leaves the user where they were.

#include <string>

namespace tidora::app {

class Reveal {
public:
    virtual ~Reveal() = default;
    // `path` is absolute.
    virtual void reveal(const std::string& path) = 0;
};

}  // namespace tidora::app
