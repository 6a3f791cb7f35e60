/*
 * Packs launch arguments into newline-ended lines for the running instance and unpacks them on the
 * listener's side. Both sides filter through carriable, so a line the listener would drop is not
 * sent. Because newline is a control character, an argument holding one is refused rather than
 * split into two lines.
 */
#include "TidoraAppCore/InstanceRelay.h"

#include <chrono>
#include <stdexcept>

#include "BMCoding/Unicode.h"
#include "BMPlatform/LocalSocket.h"

namespace tidora::app::InstanceRelay {

namespace {

bool carriable(std::string_view line) {
    if (line.size() > maxLineBytes || !Unicode::isValidUTF8(line)) return false;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

}  // namespace

bool send(const std::filesystem::path& socket, const std::vector<std::string>& arguments) {
    std::string message;
    for (const std::string& argument : arguments) {
        // Arguments are dropped one at a time rather than truncated, so a long argument is left
        // out while later short ones may still fit. The +1 counts the newline.
        if (carriable(argument) && message.size() + argument.size() + 1 <= maxMessageBytes)
            message += argument + "\n";
    }
    try {
        LocalConnection connection = connectLocal(socket);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int error = 0;
        // A failed or timed-out write still returns true. Only a std::runtime_error thrown in this
        // block gives false.
        if (!connection.writeAll(message, deadline, error)) return true;
        // Closing the write side marks the end of the message for the listener.
        connection.shutdownWrite();
        // The listener closes once it has read the message; whatever it answers is not needed.
        connection.readToEnd(0, deadline);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::vector<std::string> arguments(std::string_view message) {
    std::vector<std::string> result;
    if (message.size() > maxMessageBytes) return result;
    while (!message.empty()) {
        const std::size_t end = message.find('\n');
        const std::string_view line = message.substr(0, end);
        // Empty lines are skipped, including the empty tail after a final newline.
        if (!line.empty() && carriable(line)) result.emplace_back(line);
        if (end == std::string_view::npos) break;
        message.remove_prefix(end + 1);
    }
    return result;
}

}  // namespace tidora::app::InstanceRelay
