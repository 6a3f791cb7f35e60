#include "tidora/MCP/MCPTools.h"

#include <exception>
#include <string>

#include "BMPlatform/Logger.h"
#include "BMProtocol/BMConstants.h"

namespace tidora::mcp {

namespace {

// The tools whose handlers this build does not have yet.
constexpr std::string_view notBuilt[] = {
    "clean",          "check_approval",  "uninstall_app", "undo", "list_preferences",
    "set_preference", "learned_patterns"};

}  // namespace

ToolResult MCPTools::call(std::string_view name, const MCPArguments& arguments) const noexcept {
    try {
        if (name == "get_status") return status();
        if (name == "scan") return scan(arguments);
        if (name == "get_plan_items") return planItems(arguments);
        if (name == "disk_usage") return usage(arguments);
        if (name == "explain_item") return explain(arguments);
        if (name == "list_apps") return apps(arguments);
        if (name == "history") return history(arguments);
        if (name == "list_quarantine") return quarantine();
        for (const std::string_view tool : notBuilt) {
            if (name == tool)
                throw BMError(BMErrorCode::internalError, "Not built yet: " + std::string(name));
        }
        throw BMError(BMErrorCode::invalidRequest, "Unknown tool " + std::string(name));
    } catch (const BMError& error) {
        return MCPFormat::error(error);
    } catch (const std::exception& error) {
        Logger(std::string(BMConstants::logSubsystem), "mcp")
            .error("Tool " + std::string(name) + " failed: " + error.what());
        return MCPFormat::error(BMError(BMErrorCode::internalError, error.what()));
    } catch (...) {
        return MCPFormat::error(BMError(BMErrorCode::internalError, "Internal error"));
    }
}

}  // namespace tidora::mcp
