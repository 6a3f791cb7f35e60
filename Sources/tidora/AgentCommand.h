#pragma once
// `tidora agent status|enable|disable`: inspects, registers and unregisters the background agent
// as the user's login item (BMPlatform's LoginItem). None of them talks to the agent, so they work
// while it is not running. The registration starts the agent program of the application bundle the
// tool runs from, so every other copy of the tool refuses them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "BMCoding/Coder.h"
#include "BMPlatform/LoginItem.h"
#include "tidora/CommandLine.h"
#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct AgentCommand {
    // The document of all three commands.
    struct Payload {
        // not_registered, enabled, requires_approval, not_found or unknown.
        std::string status;
        // The application bundle the tool runs from.
        std::string bundlePath;
        std::optional<std::string> message;

        friend bool operator==(const Payload&, const Payload&) = default;

        static constexpr auto codingFields() {
            return FieldList{field("status", &Payload::status),
                             field("bundlePath", &Payload::bundlePath),
                             field("message", &Payload::message)};
        }
    };

    static constexpr std::string_view approvalSentence =
        "Approval required: enable Tidora in System Settings \u203a General \u203a Login Items, "
        "then run `tidora "
        "doctor`.";

    struct Status {
        GlobalOptions options;

        static CommandLine::Node configure(CommandLine::Node agent, Status& command);
        int run(Output& out) const;
        // Always 0.
        int perform(LoginItem& item, const std::string& bundlePath, Output& out) const;
    };

    struct Enable {
        GlobalOptions options;
        bool openSettings = false;

        static CommandLine::Node configure(CommandLine::Node agent, Enable& command);
        int run(Output& out) const;
        // 0 when the item ends up enabled, else 4, whether or not registering failed.
        int perform(LoginItem& item, const std::string& bundlePath, Output& out) const;
    };

    struct Disable {
        GlobalOptions options;

        static CommandLine::Node configure(CommandLine::Node agent, Disable& command);
        int run(Output& out) const;
        // 0, or 1 when unregistering failed (the document still shows the state it left).
        int perform(LoginItem& item, const std::string& bundlePath, Output& out) const;
    };

    // The main bundle of the running tool.
    static std::string bundlePath();
    // The bundle check: the login item of the bundle when its path ends in ".app" (exactly, letter
    // case included); otherwise the two-line refusal on standard error and nothing.
    static std::unique_ptr<LoginItem> service(const std::string& bundlePath, Output& out);
    static std::string statusText(LoginItem::Status status);
    // JSON: the payload; text: "agent: <status>" and the message on the next line when there is one.
    static void emit(const Payload& payload, bool json, Output& out);

    // The group; alone it shows its help.
    static void attach(CommandLine::Node root, CommandLine::Registry& registry);
};

}  // namespace tidora::cli
