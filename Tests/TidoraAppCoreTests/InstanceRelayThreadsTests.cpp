/*
 * Checks two things about the instance relay. First, that it reduces a message to the lines that
 * could be URLs. Second, that send writes the accepted arguments to a local socket, one
 * newline-terminated line each, where another instance is listening. The second test runs the
 * listening side on its own thread and compares the bytes it read.
 */
#include <gtest/gtest.h>

#include <thread>

#include "BMPlatform/LocalSocket.h"
#include "Support/TempDir.h"
#include "TidoraAppCore/InstanceRelay.h"

namespace tidora::testing {
namespace {

namespace Relay = app::InstanceRelay;

TEST(InstanceRelay, KeepsOnlyLinesThatCanBeURLs) {
    // One byte past maxLineBytes, so this line is dropped. The final "last", which has no newline
    // after it, is still kept.
    const std::string longLine(Relay::maxLineBytes + 1, 'a');
    const std::string message =
        "tidora://approvals/x\n\nhttps://x\nbad\xff\xfe\ncontrol\x01here\n" + longLine + "\nlast";
    EXPECT_EQ(Relay::arguments(message),
              (std::vector<std::string>{"tidora://approvals/x", "https://x", "last"}));
    // A whole message one byte over maxMessageBytes yields no arguments at all, rather than a
    // shortened list.
    EXPECT_TRUE(Relay::arguments(std::string(Relay::maxMessageBytes + 1, 'a')).empty());
}

}  // namespace

namespace {

// Serves one relay connection on its own thread and keeps what it read.
TEST(InstanceRelayThreads, SendsItsArgumentsOneALineToTheListeningInstance) {
    TempDir dir;
    const auto socket = dir.path() / "com.tidora.app";
    // With no listener bound yet, send reports failure.
    EXPECT_FALSE(Relay::send(socket, {"tidora://approvals/x"})) << "no instance listens yet";

    LocalListener listener(socket);
    std::string received;
    // Accepts a single connection and reads up to one byte past the message limit, with a
    // 30-second deadline. The write to received happens only on this thread.
    std::thread instance([&] {
        auto connection = listener.accept();
        if (!connection) return;
        received = connection
                       ->readToEnd(Relay::maxMessageBytes + 1,
                                   std::chrono::steady_clock::now() + std::chrono::seconds(30))
                       .bytes;
    });
    EXPECT_TRUE(Relay::send(
        socket, {"tidora://approvals/x", std::string(1 << 20, 'a'), "with\nbreak", "https://x"}));
    // Joined before the comparison so that received is no longer being written.
    instance.join();
    EXPECT_EQ(received, "tidora://approvals/x\nhttps://x\n");
}

}  // namespace
}  // namespace tidora::testing
