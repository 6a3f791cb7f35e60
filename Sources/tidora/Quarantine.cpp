#include "tidora/Quarantine.h"

#include <algorithm>

#include <CLI/CLI.hpp>

#include "BMCoding/ByteCount.h"
#include "BMProtocol/ByteSum.h"
#include "tidora/Format.h"
#include "tidora/Output.h"

namespace tidora {

CLI::App* Quarantine::configure(CLI::App& root, Quarantine& command) {
    CLI::App* app = root.add_subcommand(
        "quarantine", "List what is waiting in quarantine (restorable until it is deleted for good).");
    app->footer("Restore with `tidora undo <operation-id>`. Deleting before quarantine ends is done in Tidora.app.");
    GlobalOptions::add(*app, command.options);
    return app;
}

int Quarantine::run() const {
    std::vector<QuarantinedItem> items;
    try {
        items = options.client().quarantine();
    } catch (const BMError& error) {
        return Output::fail(error, options.useJSON());
    }
    if (options.useJSON()) {
        Output::json(items);
    } else {
        for (const std::string& text : lines(items)) Output::writeLine(text);
    }
    return 0;
}

std::vector<std::string> Quarantine::lines(const std::vector<QuarantinedItem>& items) {
    if (items.empty()) return {"Quarantine is empty."};
    std::int64_t total = 0;
    for (const QuarantinedItem& item : items) total = addBytes(total, item.sizeBytes);
    std::vector<std::string> out{ByteCount::format(total) + " in " + std::to_string(items.size()) + " item(s)", ""};

    std::vector<const QuarantinedItem*> bySize;
    for (const QuarantinedItem& item : items) bySize.push_back(&item);
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const QuarantinedItem* a, const QuarantinedItem* b) { return a->sizeBytes > b->sizeBytes; });
    for (const QuarantinedItem* item : bySize) {
        out.push_back("  " + Format::sizeColumn(item->sizeBytes) + "  until " +
                      Format::padRight(Format::date(item->purgeAt), 12) + "  op " + item->operationID + "  " +
                      Format::shownPath(item->path));
    }
    return out;
}

}  // namespace tidora
