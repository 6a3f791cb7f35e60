#include "BMEngine/Approvals/ApprovalBook.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "BMCoding/Unicode.h"

namespace tidora {

namespace {

constexpr std::string_view ellipsis = "\u2026";

bool isControlOrFormat(UChar32 scalar) {
    const auto type = static_cast<UCharCategory>(u_charType(scalar));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

}  // namespace

void ApprovalBook::expire(Date now) {
    for (auto entry = m_requests.begin(); entry != m_requests.end();) {
        ApprovalRequest& request = entry->second;
        if (request.status == ApprovalStatus::pending) {
            if (request.expiresAt <= now) {
                request.status = ApprovalStatus::expired;
                request.message = expiryMessage();
                m_cleans.erase(entry->first);
            }
            ++entry;
        } else if (request.expiresAt.addingSeconds(keptAfterExpiry) <= now) {
            entry = m_requests.erase(entry);
        } else {
            ++entry;
        }
    }
}

void ApprovalBook::file(const ApprovalRequest& request, StoredClean clean) {
    m_requests[request.id] = request;
    m_cleans[request.id] = std::move(clean);
}

std::optional<ApprovalRequest> ApprovalBook::find(const std::string& id) const {
    const auto found = m_requests.find(id);
    if (found == m_requests.end()) return std::nullopt;
    return found->second;
}

std::vector<ApprovalRequest> ApprovalBook::pending() const {
    std::vector<ApprovalRequest> result;
    for (const auto& [id, request] : m_requests) {
        if (request.status == ApprovalStatus::pending) result.push_back(request);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const ApprovalRequest& a, const ApprovalRequest& b) { return a.createdAt < b.createdAt; });
    return result;
}

std::optional<ApprovalBook::StoredClean> ApprovalBook::take(const std::string& id) {
    const auto found = m_cleans.find(id);
    if (found == m_cleans.end()) return std::nullopt;
    StoredClean clean = std::move(found->second);
    m_cleans.erase(found);
    return clean;
}

void ApprovalBook::settle(const ApprovalRequest& request) {
    m_requests[request.id] = request;
    m_changed.notify_all();
}

void ApprovalBook::waitForChange(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout) {
    m_changed.wait_for(lock, timeout);
}

std::string ApprovalBook::expiryMessage() const {
    const auto minutes = static_cast<std::int64_t>(std::trunc(m_lifetime / 60));
    return "Nobody approved it within " + std::to_string(minutes) + " minutes.";
}

std::string ApprovalBook::sanitize(std::string_view text, std::int64_t limit) {
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    if (Unicode::isASCII(text)) {
        // Every ASCII character is a cluster of its own once the controls (with CR LF) are gone.
        std::string clean;
        for (const char c : text) {
            if (c >= 0x20 && c != 0x7f) clean.push_back(c);
        }
        if (clean.size() <= kept) return clean;
        clean.resize(kept);
        return clean.append(ellipsis);
    }

    icu::UnicodeString clean;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar >= 0 && !isControlOrFormat(scalar)) clean.append(scalar);
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::int32_t cut = clean.length();
    bool cutting = false;
    if (U_SUCCESS(status) && clusters) {
        clusters->setText(clean);
        std::size_t count = 0;
        for (std::int32_t boundary = clusters->next(); boundary != icu::BreakIterator::DONE;
             boundary = clusters->next()) {
            if (++count == kept) cut = boundary;
            if (count > kept) {
                cutting = true;
                break;
            }
        }
        if (kept == 0) cut = 0;
    } else if (static_cast<std::size_t>(clean.countChar32()) > kept) {
        // Without break rules, code points are the nearest count.
        cutting = true;
        cut = clean.moveIndex32(0, static_cast<std::int32_t>(kept));
    }
    std::string result;
    if (!cutting) return clean.toUTF8String(result);
    clean.truncate(cut);
    clean.toUTF8String(result);
    return result.append(ellipsis);
}

}  // namespace tidora
