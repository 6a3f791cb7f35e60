#pragma once
// Stand-in for the platform's unified log: one line per message, "<subsystem>[<category>] <level>:
// <message>", written to standard error in one write so that lines from several threads never
// interleave (systemd's journal picks them up for the agent). Secrets are never passed to it.

#include <functional>
#include <string>
#include <string_view>

namespace tidora {

class Logger {
public:
    enum class Level { debug, info, notice, error, fault };
    // Receives each finished line, without its line break.
    using Sink = std::function<void(std::string_view line)>;

    Logger(std::string subsystem, std::string category);
    Logger(std::string subsystem, std::string category, Sink sink);

    void log(Level level, std::string_view message) const;
    void info(std::string_view message) const { log(Level::info, message); }
    void notice(std::string_view message) const { log(Level::notice, message); }
    void error(std::string_view message) const { log(Level::error, message); }

private:
    std::string m_prefix;
    Sink m_sink;
};

}  // namespace tidora
