#pragma once
// Background work for tests of the application's models: run at once on the calling thread, so
// that its result waits in the executor's mailbox like a worker's would.

#include <functional>

#include "TidoraAppCore/Background.h"

namespace tidora::testing {

class InlineBackground final : public app::Background {
public:
    void start(std::function<void()> work) override {
        ++started;
        work();
    }
    int started = 0;
};

}  // namespace tidora::testing
