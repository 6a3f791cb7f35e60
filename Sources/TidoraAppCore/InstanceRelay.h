#pragma once
// One application per user: the first instance listens on the socket "com.tidora.app" in the
// runtime folder, and a later launch hands its arguments (the URLs the desktop opens with it) to
// that one and ends. A relayed message is the arguments one per line; the listener takes only
// lines it can trust to be URLs.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tidora::app::InstanceRelay {

inline constexpr std::string_view serviceName = "com.tidora.app";
// A message longer than this is dropped whole, a line longer than maxLineBytes alone.
inline constexpr std::size_t maxMessageBytes = 64 * 1024;
inline constexpr std::size_t maxLineBytes = 8 * 1024;

// Sends `arguments` to the instance listening at `socket` and waits (a few seconds at most) until
// it has read them. False when no instance answers there. Arguments that no line can carry
// (control characters, bytes that are not UTF-8, too long) are left out.
bool send(const std::filesystem::path& socket, const std::vector<std::string>& arguments);

// The arguments of a relayed message: its lines that are valid UTF-8, hold no control character
// and are no longer than maxLineBytes; the others dropped. Nothing for a message over
// maxMessageBytes.
std::vector<std::string> arguments(std::string_view message);

}  // namespace tidora::app::InstanceRelay
