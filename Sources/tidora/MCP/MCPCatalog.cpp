/*
 * Builds the MCP catalog: each tool's JSON Schema input with its behaviour annotations, the prompt
 * definitions, and the user message each prompt expands into. tools(), prompts(), categories() and
 * modes() build their lists once, into function-local statics, and return references to them. The
 * category and mode names come from CleanCategory and CleanMode and become the enums in the scan,
 * get_plan_items and clean schemas. The public schema helpers object, string, integer and strings
 * are also what the tool groups are made from. prompt() fills in arguments; it reads target_gb as
 * a number in the "C" locale and passes the app name through MCPFormat::clean before it enters the
 * text.
 */
#include "tidora/MCP/MCPCatalog.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/CleanRequest.h"
#include "tidora/MCP/MCPFormat.h"
#include "tidora/MCP/MCPStdioServer.h"

namespace tidora::mcp::MCPCatalog {

namespace {

// A behaviour hint: true, false or unset (left out).
struct Hints {
    // Each hint left unset is left out of the annotations object rather than written as null.
    std::optional<bool> readOnly;
    std::optional<bool> destructive;
    std::optional<bool> idempotent;
    std::optional<bool> openWorld;

    // With the readOnly preset this gives readOnlyHint true and openWorldHint false, with no
    // destructive or idempotent key.
    Json toJson() const {
        Json::Object made;
        if (readOnly) made.emplace("readOnlyHint", Json(*readOnly));
        if (destructive) made.emplace("destructiveHint", Json(*destructive));
        if (idempotent) made.emplace("idempotentHint", Json(*idempotent));
        if (openWorld) made.emplace("openWorldHint", Json(*openWorld));
        return Json(std::move(made));
    }
};

// Reads only; changes something for good; changes something, but again gives the same.
const Hints readOnly{
    .readOnly = true, .destructive = std::nullopt, .idempotent = std::nullopt, .openWorld = false};
// Used for clean and uninstall_app.
const Hints destructive{
    .readOnly = false, .destructive = true, .idempotent = false, .openWorld = false};
// Used for undo and set_preference.
const Hints idempotent{
    .readOnly = false, .destructive = false, .idempotent = true, .openWorld = false};

// A schema with only a type and a description: no range and no enum.
Json plain(std::string_view type, std::string_view description) {
    return Json(Json::Object{{"type", Json(type)}, {"description", Json(description)}});
}

// A count or offset: zero or more, with no upper bound.
Json plainInteger(std::string_view description) {
    return Json(Json::Object{{"type", Json("integer")},
                             {"description", Json(description)},
                             {"minimum", Json(std::int64_t{0})}});
}

// One entry of the tools list; the hints become its annotations object.
Json tool(std::string_view name, std::string_view title, std::string_view description,
          Json inputSchema, const Hints& hints) {
    return Json(Json::Object{{"name", Json(name)},
                             {"title", Json(title)},
                             {"description", Json(description)},
                             {"inputSchema", std::move(inputSchema)},
                             {"annotations", hints.toJson()}});
}

// Looking: the agent's state, scans, disk usage and the items of a plan.
Json::Array inspectionTools(const std::vector<std::string>& categoryNames) {
    // Every schema here passes an empty required list except get_plan_items and explain_item.
    // Where categoryNames is passed, the values must be CleanCategory names.
    return Json::Array{
        tool("get_status", "Tidora status",
             "Agent health, Full Disk Access, free disk space and what assistants are allowed to "
             "do.",
             object({}, {}), readOnly),
        tool("scan", "Scan for cleanable items",
             "Scans caches, logs, Trash, developer files, project build files, installers and "
             "leftovers of removed "
             "apps (large files on request). Read-only. Returns a planId (valid 30 minutes), "
             "totals per category "
             "and the largest items. Pre-selection reflects the user's past decisions.",
             object({{"categories",
                      strings("Limit to these categories (default: all).", categoryNames)},
                     {"top",
                      integer("How many of the largest items to include (default 15).", 0, 100)},
                     {"largeFilesMinMB", plainInteger("Also find files at least this many MB (adds "
                                                      "large_files; they are the user's "
                                                      "files \u2014 always ask).")},
                     {"largeFilesOlderThanDays",
                      plainInteger(
                          "With largeFilesMinMB: only files not modified for this many days.")},
                     {"rescanPlanId",
                      plain("string",
                            "After a clean: rescan only `categories` and keep the other "
                            "items of this plan (much faster than a full scan). Returns "
                            "a new planId.")}},
                    {}),
             readOnly),
        tool("disk_usage", "Disk usage",
             "What takes space in a folder (home or /Applications) and its direct children, "
             "largest first. "
             "Read-only. The first call on a big folder can take minutes. Contents of protected "
             "locations are not "
             "listed.",
             object({{"path", plain("string", "Folder, e.g. ~ or ~/Library (default ~).")},
                     {"top", integer("Children to return (default 20).", 1, 200)}},
                    {}),
             readOnly),
        tool("get_plan_items", "List plan items", "Pages through the items of a scan plan.",
             object({{"planId", plain("string", "Plan id from scan or uninstall_app.")},
                     {"category", string("Only this category.", categoryNames)},
                     {"selectedOnly", plain("boolean", "Only pre-selected items.")},
                     {"offset", plainInteger("Skip this many items.")},
                     {"limit", integer("Maximum items (default 50).", 1, 200)}},
                    {"planId"}),
             readOnly),
        tool("explain_item", "Explain an item",
             "Everything Tidora knows about one item: rule, risk, why it is (not) pre-selected, "
             "what cleaning does.",
             object(
                 {{"planId", plain("string", "Plan id.")}, {"itemId", plain("string", "Item id.")}},
                 {"planId", "itemId"}),
             readOnly),
    };
}

// Cleaning, and following the approval it may need.
Json::Array cleaningTools(const std::vector<std::string>& categoryNames) {
    // The schema requires only planId; it does not choose between itemIds, selected and
    // categories, which is left to the description. The mode values come from modes().
    return Json::Array{
        tool(
            "clean", "Clean items",
            "Cleans items from a plan. Choose with itemIds, selected=true (Tidora's pre-selection) "
            "or categories. "
            "Regenerable caches are deleted; other items are quarantined (restorable with undo). "
            "Items needing "
            "approval are sent to the user in Tidora (Touch ID) and this call waits up to "
            "waitSeconds. Use dryRun "
            "to preview.",
            object({{"planId", plain("string", "Plan id from scan.")},
                    {"itemIds", strings("Specific item ids.")},
                    {"selected", plain("boolean", "Clean Tidora's pre-selected items.")},
                    {"categories", strings("Every item in these categories.", categoryNames)},
                    {"mode",
                     string("automatic (default) | delete | trash | quarantine | cloud (upload to "
                            "tdDrive, "
                            "then remove locally; only installers, large files and app leftovers).",
                            modes())},
                    {"dryRun", plain("boolean", "Only show what would happen.")},
                    {"note",
                     plain("string", "Short explanation shown to the user if approval is needed.")},
                    {"waitSeconds",
                     integer("How long to wait for an approval (default 60).", 0, 300)}},
                   {"planId"}),
            destructive),
        tool("check_approval", "Check an approval",
             "Status of an approval request (pending, completed with result, denied, expired). "
             "Waits up to "
             "waitSeconds while pending.",
             object({{"approvalId", plain("string", "Approval id from clean or uninstall_app.")},
                     {"waitSeconds", integer("Wait while pending (default 30).", 0, 120)}},
                    {"approvalId"}),
             readOnly),
    };
}

// Applications.
Json::Array appTools() {
    // list_apps lists its sort keys literally rather than from a shared list.
    return Json::Array{
        tool(
            "list_apps", "List installed apps",
            "Installed apps with size, last use and whether they can be uninstalled. Takes ~20 s "
            "(measures sizes).",
            object(
                {{"sort", string("name | size | last-used (default size).",
                                 std::vector<std::string>{"name", "size", "last-used"})},
                 {"unusedDays",
                  plainInteger("Only apps not opened for this many days (running apps excluded).")},
                 {"limit", integer("Maximum apps (default 40).", 1, 300)}},
                {}),
            readOnly),
        tool("uninstall_app", "Uninstall an app",
             "Removes an app (to the Trash) and its data in ~/Library (quarantined, restorable). "
             "Always needs the "
             "user's approval in Tidora (Touch ID). Use dryRun to see what would be removed.",
             object({{"app", plain("string", "App name, bundle id or path to the .app.")},
                     {"dryRun", plain("boolean", "Only list what would be removed.")},
                     {"keepData", plain("boolean", "Remove only the app, keep its data.")},
                     {"includeNameMatches",
                      plain("boolean", "Also remove folders that only match the app's name.")},
                     {"note", plain("string", "Short explanation shown to the user.")},
                     {"waitSeconds",
                      integer("How long to wait for the approval (default 60).", 0, 300)}},
                    {"app"}),
             destructive),
    };
}

// What was cleaned: history, undo and the quarantine.
Json::Array historyTools() {
    // undo is the only one of these three that changes anything.
    return Json::Array{
        tool("history", "Clean history",
             "Past clean operations (by the user, CLI or assistants) with freed space and whether "
             "they can be "
             "undone.",
             object({{"limit", integer("Maximum operations (default 10).", 1, 100)}}, {}),
             readOnly),
        tool("undo", "Undo a clean",
             "Restores the quarantined or trashed items of an operation. Deleted caches cannot be "
             "restored.",
             object({{"operationId", plain("string", "Operation id.")}}, {"operationId"}),
             idempotent),
        tool("list_quarantine", "Quarantine",
             "Items waiting in quarantine with their size and the date they are deleted for good. "
             "They still take "
             "disk space until then. Restore with undo; deleting early is done by the user in "
             "Tidora.",
             object({}, {}), readOnly),
    };
}

// The user's rules and what was learned from the user's decisions.
Json::Array ruleTools() {
    // set_preference accepts only the two actions named in its enum.
    return Json::Array{
        tool("list_preferences", "User rules", "The user's always/never-clean rules.",
             object({}, {}), readOnly),
        tool("set_preference", "Add a rule",
             "Adds an always/never-clean rule for a path and everything inside it. 'never' hides "
             "it from scans and "
             "blocks cleaning. Only the user can remove or loosen rules (in Tidora).",
             object(
                 {{"path", plain("string", "Absolute or ~/ path.")},
                  {"action", string("always | never", std::vector<std::string>{"always", "never"})},
                  {"note", plain("string", "Why.")}},
                 {"path", "action"}),
             idempotent),
        tool("learned_patterns", "What Tidora learned",
             "Patterns learned from the user's decisions (cleaned, kept, restored counts).",
             object({{"limit", integer("Maximum patterns (default 30).", 1, 200)}}, {}), readOnly),
    };
}

// Every tool, in the order tools/list gives them.
Json::Array buildTools() {
    // A reference to the static list, which lives as long as the program, so the groups may copy
    // from it.
    const auto& categoryNames = categories();
    Json::Array tools;
    // Moves each group's tools onto the end, so the order of the add calls below is the order
    // tools/list gives.
    const auto add = [&tools](Json::Array group) {
        std::ranges::move(group, std::back_inserter(tools));
    };
    add(inspectionTools(categoryNames));
    add(cleaningTools(categoryNames));
    add(appTools());
    add(historyTools());
    add(ruleTools());
    return tools;
}

// The string_views point at the literals in buildPrompts, which outlive the catalog.
struct PromptArgument {
    std::string_view name;
    std::string_view description;
    bool required;
};

// With no arguments the "arguments" key is left out; an empty vector would instead write
// "arguments": [].
Json promptDefinition(std::string_view name, std::string_view title, std::string_view description,
                      std::optional<std::vector<PromptArgument>> arguments) {
    Json::Object made{
        {"name", Json(name)}, {"title", Json(title)}, {"description", Json(description)}};
    if (arguments) {
        Json::Array list;
        for (const PromptArgument& argument : *arguments) {
            list.emplace_back(Json::Object{{"name", Json(argument.name)},
                                           {"description", Json(argument.description)},
                                           {"required", Json(argument.required)}});
        }
        made.emplace("arguments", Json(std::move(list)));
    }
    return Json(std::move(made));
}

// weekly_cleanup passes nothing and so has no arguments key.
Json::Array buildPrompts() {
    return Json::Array{
        promptDefinition(
            "free_up_space", "Free up space", "Find and clean space on this Mac, safely.",
            std::vector<PromptArgument>{{"target_gb", "How many GB to free (optional).", false}}),
        promptDefinition("weekly_cleanup", "Weekly clean-up", "Routine clean of caches and logs.",
                         std::nullopt),
        promptDefinition("uninstall_app", "Uninstall an app completely",
                         "Remove an app and the data it leaves behind.",
                         std::vector<PromptArgument>{{"app", "App name.", true}}),
    };
}

// A whole text read as a number the way the C library reads it in the "C" locale, not starting with
// white space; nothing for anything else, and for infinities and NaN, which name no amount.
std::optional<double> amount(const std::string& text) {
    // A leading space is refused here because strtod would skip it: " 5" gives nothing.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // Created once; with the "C" locale "2.5" reads the same whatever the process locale's decimal
    // mark.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    // Forms that strtod accepts, such as "1e1" for 10, are read as well.
    const double value = ::strtod_l(text.c_str(), &end, cLocale);
    // The whole text must be used: "5GB" stops at 'G' and gives nothing; "inf" parses but is not
    // finite, so it gives nothing too.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The shortest text that reads back as the same number, with ".0" after a whole one ("20.0").
// Plain digits from 0.0001 up to 2^53; only numbers outside that range get an exponent.
std::string shortest(double value) {
    // Below 1e-4 or from 2^53 up, the shortest form is chosen without a fixed format, so 1e20
    // comes out as "1e+20".
    constexpr double plainFrom = 1e-4;
    constexpr double plainBelow = 9007199254740992.0;
    const double size = std::fabs(value);
    // Zero takes the fixed path as well, giving "0" and then "0.0".
    const bool plain = value == 0 || (size >= plainFrom && size < plainBelow);
    char buffer[64];
    const auto written =
        plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
              : std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, written.ptr);
    // Fixed output for twenty is "20", so ".0" is added; "2.5" and "1e+20" already hold '.' or 'e'
    // and stay as they are.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// The result of a prompt: one user message whose content is one text block.
Json userMessage(std::string text) {
    const Json content(Json::Object{{"type", Json("text")}, {"text", Json(std::move(text))}});
    return Json(Json::Object{{"messages", Json(Json::Array{Json(Json::Object{
                                              {"role", Json("user")}, {"content", content}})})}});
}

}  // namespace

const std::vector<std::string>& categories() {
    // Built on the first call, in the order allCases gives; later calls return the same vector.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (const CleanCategory category : CleanCategory::allCases())
            made.emplace_back(category.raw());
        return made;
    }();
    return names;
}

const std::vector<std::string>& modes() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        // The same pattern as categories(), over CleanMode.
        for (const CleanMode mode : CleanMode::allCases()) made.emplace_back(mode.raw());
        return made;
    }();
    return names;
}

const Json::Array& tools() {
    // Built on the first call; every later call returns the same list.
    static const Json::Array list = buildTools();
    return list;
}

const Json::Array& prompts() {
    static const Json::Array list = buildPrompts();
    return list;
}

Json prompt(std::string_view name, const std::map<std::string, std::string>& arguments) {
    // Gives a copy of the argument's text, or nothing when the key is absent.
    const auto argument = [&arguments](const std::string& key) -> std::optional<std::string> {
        const auto found = arguments.find(key);
        return found == arguments.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    if (name == "free_up_space") {
        const auto target = argument("target_gb");
        // A target_gb that does not read as a number, such as "ten", falls back to the wording
        // without a target instead of failing. "2.50" gives "at least 2.5 GB".
        const auto gigabytes = target ? amount(*target) : std::nullopt;
        const std::string wanted =
            gigabytes ? "at least " + shortest(*gigabytes) + " GB" : "as much space as is safe";
        return userMessage("Use Tidora to free " + wanted +
                           " on my Mac. Call get_status first. Then scan, and show me a short "
                           "table of the categories "
                           "and the largest pre-selected items with their reasons. Ask me before "
                           "cleaning. Clean with "
                           "selected=true. If items need approval, tell me to approve them in "
                           "Tidora. Finish with how "
                           "much was freed and how to undo.");
    }
    if (name == "weekly_cleanup") {
        return userMessage(
            "Run my weekly clean-up with Tidora: scan app_caches, logs, trash and developer; clean "
            "only the "
            "pre-selected items (selected=true) after showing me the total; report what was "
            "freed.");
    }
    if (name == "uninstall_app") {
        // Without an app argument the text "the app" is used; either way the name goes through
        // MCPFormat::clean with 80 before it is placed in the message.
        const std::string app = MCPFormat::clean(argument("app").value_or("the app"), 80);
        return userMessage(
            "Uninstall " + app +
            " with Tidora. First call uninstall_app with dryRun=true and show me what would be "
            "removed. If I agree, call it again without dryRun \u2014 I will approve it in "
            "Tidora.");
    }
    // Any name other than the three above is an invalid-params error.
    throw RpcError::invalidParams("Unknown prompt " + std::string(name));
}

Json object(Json::Object properties, std::vector<std::string> required) {
    // The required names become a JSON array; an empty vector gives [].
    Json::Array names(required.begin(), required.end());
    // additionalProperties false makes the schema reject any argument not listed in properties.
    return Json(Json::Object{{"type", Json("object")},
                             {"properties", Json(std::move(properties))},
                             {"required", Json(std::move(names))},
                             {"additionalProperties", Json(false)}});
}

Json string(std::string_view description, std::optional<std::vector<std::string>> oneOf) {
    Json::Object made{{"type", Json("string")}, {"description", Json(description)}};
    // Only when oneOf is given does the schema restrict the value to those names.
    if (oneOf) made.emplace("enum", Json(Json::Array(oneOf->begin(), oneOf->end())));
    return Json(std::move(made));
}

Json integer(std::string_view description, std::int64_t minimum,
             std::optional<std::int64_t> maximum) {
    Json::Object made{
        {"type", Json("integer")}, {"description", Json(description)}, {"minimum", Json(minimum)}};
    // With no maximum the integer is bounded below only.
    if (maximum) made.emplace("maximum", Json(*maximum));
    return Json(std::move(made));
}

// oneOf restricts each element through items.enum, not the array as a whole.
Json strings(std::string_view description, std::optional<std::vector<std::string>> oneOf) {
    Json::Object items{{"type", Json("string")}};
    if (oneOf) items.emplace("enum", Json(Json::Array(oneOf->begin(), oneOf->end())));
    return Json(Json::Object{{"type", Json("array")},
                             {"items", Json(std::move(items))},
                             {"description", Json(description)}});
}

}  // namespace tidora::mcp::MCPCatalog
