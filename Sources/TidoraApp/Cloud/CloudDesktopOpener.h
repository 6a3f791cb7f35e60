#pragma once
// The cloud model's desktop on Linux: the desktop's opener (xdg-open), run off the main thread so
// that a slow or missing opener never holds the window. Revealing selects nothing: the folders
// holding the items open instead, each once.

#include "TidoraAppCore/Background.h"
#include "TidoraAppCore/CloudDesktop.h"

namespace tidora::app {

class CloudDesktopOpener final : public CloudDesktop {
public:
    // `background` must outlive this.
    explicit CloudDesktopOpener(Background& background) : m_background(background) {}

    void reveal(const std::vector<std::string>& paths) override;
    void openURL(const std::string& url) override;

private:
    Background& m_background;
};

}  // namespace tidora::app
