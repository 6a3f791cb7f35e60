/*
 * Summarises quarantined items: a total size and count, then one line per item from largest to
 * smallest with its purge date, operation and path.
 */
#include "TidoraClient/Quarantine.h"

#include <algorithm>

#include "BMCoding/ByteCount.h"
#include "BMProtocol/ByteSum.h"
#include "TidoraClient/Format.h"

namespace tidora::client::Quarantine {

std::vector<std::string> lines(const std::vector<QuarantinedItem>& items) {
    if (items.empty()) return {"Quarantine is empty."};
    std::int64_t total = 0;
    // The sizes are summed through addBytes rather than plain addition.
    for (const QuarantinedItem& item : items) total = addBytes(total, item.sizeBytes);
    std::vector<std::string> out{
        ByteCount::format(total) + " in " + std::to_string(items.size()) + " item(s)", ""};

    // The sort works on pointers so the items are not copied. stable_sort keeps the incoming order
    // among items of equal size, largest first.
    std::vector<const QuarantinedItem*> bySize;
    for (const QuarantinedItem& item : items) bySize.push_back(&item);
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const QuarantinedItem* a, const QuarantinedItem* b) {
                         return a->sizeBytes > b->sizeBytes;
                     });
    for (const QuarantinedItem* item : bySize) {
        // The purge date is padded to 12 grapheme clusters so the operation IDs line up when the
        // dates are shorter.
        out.push_back("  " + Format::sizeColumn(item->sizeBytes) + "  until " +
                      Format::padRight(Format::date(item->purgeAt), 12) + "  op " +
                      item->operationID + "  " + Format::shownPath(item->path));
    }
    return out;
}

}  // namespace tidora::client::Quarantine
