#pragma once
// A file manager for the screens' tests: it records the paths it is asked to show.

#include <string>
#include <vector>

#include "TidoraAppCore/Reveal.h"

namespace tidora::testing {

class RecordingReveal final : public app::Reveal {
public:
    void reveal(const std::string& path) override { revealed.push_back(path); }

    std::vector<std::string> revealed;
};

}  // namespace tidora::testing
