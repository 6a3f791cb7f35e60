/*
 * Formats each message as the logger's prefix, the level's name, ": " and the text, and hands the
 * finished line to a sink. The default sink appends a line break and writes the result to standard
 * error, continuing after partial writes. A logger keeps no other state, so the same instance
 * formats every line the same way.
 */
#include "BMPlatform/Logger.h"

#include <unistd.h>

namespace tidora {

namespace {

std::string_view levelName(Logger::Level level) {
    switch (level) {
    case Logger::Level::debug: return "debug";
    case Logger::Level::info: return "info";
    case Logger::Level::notice: return "notice";
    case Logger::Level::error: return "error";
    case Logger::Level::fault: return "fault";
    }
    // Reached only for a value outside the enumeration; such a level is printed as "info".
    return "info";
}

void writeToStandardError(std::string_view line) {
    // The line break is added to a copy, so a caller's line and its break are written from one
    // buffer.
    std::string buffer(line);
    buffer += '\n';
    const char* data = buffer.data();
    std::size_t left = buffer.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n <= 0) return;  // a log line is never worth failing for
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

Logger::Logger(std::string subsystem, std::string category)
    : Logger(std::move(subsystem), std::move(category), writeToStandardError) {}

Logger::Logger(std::string subsystem, std::string category, Sink sink)
    : m_prefix(std::move(subsystem) + "[" + std::move(category) + "] "), m_sink(std::move(sink)) {}

void Logger::log(Level level, std::string_view message) const {
    std::string line = m_prefix;
    line += levelName(level);
    line += ": ";
    line += message;
    m_sink(line);
}

}  // namespace tidora
