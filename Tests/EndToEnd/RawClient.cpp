// Sends the bytes of standard input as one request to the agent socket given as the only argument
// and writes the reply bytes to standard output. Tests copy it into a bundle as the application.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "BMPlatform/LocalSocket.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    try {
        const std::string request{std::istreambuf_iterator<char>(std::cin),
                                  std::istreambuf_iterator<char>()};
        tidora::LocalConnection connection = tidora::connectLocal(argv[1]);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int error = 0;
        if (!connection.writeAll(request, deadline, error)) return 2;
        connection.shutdownWrite();
        const auto reply = connection.readToEnd(std::size_t{64} << 20, deadline);
        if (reply.status != tidora::LocalConnection::ReadResult::Status::complete) return 3;
        std::cout << reply.bytes;
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
