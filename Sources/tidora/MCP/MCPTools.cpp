/*
 * Dispatches a tool call by its exact name to one private handler and turns every outcome into a
 * ToolResult. A handler's BMError becomes its error result unchanged. A standard exception is
 * logged under the mcp category and answered as internal_error carrying its text. Anything else
 * becomes a bare internal_error, so the noexcept promise holds.
 */
#include "tidora/MCP/MCPTools.h"

#include <exception>
#include <string>

#include "BMPlatform/Logger.h"
#include "BMProtocol/BMConstants.h"

namespace tidora::mcp {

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
        if (name == "clean") return clean(arguments);
        if (name == "check_approval") return checkApproval(arguments);
        if (name == "uninstall_app") return uninstall(arguments);
        if (name == "undo") return undo(arguments);
        if (name == "list_preferences") return preferences();
        if (name == "set_preference") return setPreference(arguments);
        if (name == "learned_patterns") return learned(arguments);
        // A name that matches none of the tests above, including one that differs only in case or
        // spacing, reaches this throw. The catch just below turns it into an error result like any
        // other.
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
