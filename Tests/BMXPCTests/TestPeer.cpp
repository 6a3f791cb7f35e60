// Calls ping on the agent socket given as the only argument; exits 0 when it answers.

#include <cstdio>

#include "BMXPC/AgentClient.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    try {
        const tidora::AgentClient client(
            "com.tidora.agent", {tidora::ClientKind::app, "Tidora.app", "0.1.0"}, 10, argv[1]);
        client.call(tidora::BMMethod::Ping{});
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
