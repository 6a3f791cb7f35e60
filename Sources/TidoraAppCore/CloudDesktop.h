#pragma once
// What the cloud model asks of the desktop: select restored files in the file manager, and open
// the drive's folder. Both hand the request on and return at once; what the desktop makes of it
// is not reported back. Main thread only.

#include <string>
#include <vector>

namespace tidora::app {

class CloudDesktop {
public:
    virtual ~CloudDesktop() = default;
    // Shows the items at these paths, selected together, in the file manager.
    virtual void reveal(const std::vector<std::string>& paths) = 0;
    // Opens an address (the drive's root folder) with the desktop's opener.
    virtual void openURL(const std::string& url) = 0;
};

}  // namespace tidora::app
