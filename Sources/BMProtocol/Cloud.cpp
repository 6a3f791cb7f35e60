/*
 * Turns item times into dates, computes transfer progress and free space, prints a session without
 * its token, and hashes origins and items over every field; all cloud record coders are compiled
 * here once.
 */
#include "BMProtocol/Cloud.h"

#include <algorithm>
#include <limits>
#include <ostream>

namespace tidora {

namespace {

// Milliseconds become fractional seconds, so 1500 gives an instant 1.5 seconds after 1970.
Date fromMilliseconds(std::int64_t milliseconds) {
    return Date::fromSecondsSince1970(static_cast<double>(milliseconds) / 1000.0);
}

}  // namespace

Date CloudItem::modified() const { return fromMilliseconds(mtime); }

Date CloudItem::created() const { return fromMilliseconds(createdAt); }

double CloudTransfer::fraction() const {
    // The guard keeps a zero or negative total from being divided by; 150 done of 100 gives 1.5,
    // capped to 1.
    if (totalBytes <= 0) return 0.0;
    return std::min(static_cast<double>(doneBytes) / static_cast<double>(totalBytes), 1.0);
}

std::optional<std::int64_t> CloudStatus::freeBytes() const {
    if (!quotaBytes || !usedBytes) return std::nullopt;
    std::int64_t difference = 0;
    // The service sends non-negative values; a negative use that would overflow saturates.
    if (__builtin_sub_overflow(*quotaBytes, *usedBytes, &difference)) {
        // Overflow means the true difference does not fit: quotaBytes at the maximum with
        // usedBytes -1 saturates high, while a very negative quota minus a positive use gives 0.
        return *usedBytes < 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    }
    return std::max<std::int64_t>(difference, 0);
}

std::ostream& operator<<(std::ostream& out, const CloudSession& session) {
    return out << "CloudSession(serviceURL: \"" << session.serviceURL << "\", deviceName: \""
               << session.deviceName << "\", token: <redacted>)";
}

template struct RecordCoder<CloudOrigin>;
template struct RecordCoder<CloudItem>;
template struct RecordCoder<CloudTransfer>;
template struct RecordCoder<CloudStatus>;
template struct RecordCoder<CloudSignInStarted>;
template struct RecordCoder<CloudSession>;
template struct RecordCoder<CloudRestoreResult>;

}  // namespace tidora

namespace {

void combine(std::size_t& seed, std::size_t value) {
    // Mixes value into seed so that the result depends on both and on the order of the calls.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void combine(std::size_t& seed, const std::optional<T>& value) {
    // Presence is mixed in first, so an absent value and a present one hash differently.
    combine(seed, value.has_value());
    if (value) combine(seed, std::hash<T>{}(*value));
}

}  // namespace

std::size_t std::hash<tidora::CloudOrigin>::operator()(
    const tidora::CloudOrigin& origin) const noexcept {
    std::size_t seed = std::hash<std::string>{}(origin.device);
    combine(seed, std::hash<std::string>{}(origin.path));
    return seed;
}

std::size_t std::hash<tidora::CloudItem>::operator()(const tidora::CloudItem& item) const noexcept {
    const std::hash<std::string> text;
    const std::hash<std::int64_t> number;
    // Every field that equality compares is folded in, so equal items hash alike.
    std::size_t seed = text(item.id);
    combine(seed, item.parentId);
    combine(seed, text(item.name));
    combine(seed, std::hash<tidora::CloudItem::Kind>{}(item.kind));
    combine(seed, number(item.size));
    combine(seed, item.sha256);
    combine(seed, item.mode);
    combine(seed, number(item.mtime));
    combine(seed, number(item.createdAt));
    combine(seed, number(item.version));
    combine(seed, number(item.seq));
    combine(seed, item.deleted);
    combine(seed, item.deletedAt);
    combine(seed, item.origin);
    return seed;
}
