#pragma once
// A cleaning rule (one kind of thing the scanner looks for, and what a clean does with it by
// default) and the options of one scan. Made by the rule table and by whoever starts a scan; read
// by the scanner, the engine and every client that lists rules.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BMCoding/Coder.h"
#include "BMProtocol/CleanCategory.h"
#include "BMProtocol/CleaningEnums.h"

namespace tidora {

struct CleaningRule {
    std::string id;
    CleanCategory category;
    std::string title;
    std::string description;
    // Written with "~" for the home folder; empty for a rule whose targets the engine computes.
    std::vector<std::string> paths;
    ItemScope scope;
    CleanTier tier;
    bool regenerable = false;
    // Days of 86,400 s: a candidate modified more recently than this is not taken.
    std::optional<std::int64_t> minAgeDays;
    // Compared ignoring letter case; a trailing "*" matches every name beginning with what precedes it.
    std::vector<std::string> excludeNames;
    std::optional<ItemAction> defaultAction;
    // Lower case, without the dot.
    std::optional<std::vector<std::string>> fileExtensions;

    // What an automatic clean does with the rule's items: the rule's own default action, else
    // delete what comes back by itself and quarantine what does not.
    ItemAction automaticAction() const {
        if (defaultAction) return *defaultAction;
        return regenerable ? ItemAction::delete_ : ItemAction::quarantine;
    }

    friend bool operator==(const CleaningRule&, const CleaningRule&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("id", &CleaningRule::id),
                         field("category", &CleaningRule::category),
                         field("title", &CleaningRule::title),
                         field("description", &CleaningRule::description),
                         field("paths", &CleaningRule::paths),
                         field("scope", &CleaningRule::scope),
                         field("tier", &CleaningRule::tier),
                         field("regenerable", &CleaningRule::regenerable),
                         field("minAgeDays", &CleaningRule::minAgeDays),
                         field("excludeNames", &CleaningRule::excludeNames),
                         field("defaultAction", &CleaningRule::defaultAction),
                         field("fileExtensions", &CleaningRule::fileExtensions)};
    }
};

struct ScanOptions {
    // Absent: the default categories. Present and empty: no category at all.
    std::optional<std::vector<CleanCategory>> categories;
    // Candidates smaller than this many bytes do not become plan items.
    std::int64_t minSizeBytes = 0;
    // Absent: the engine's own threshold for large files.
    std::optional<std::int64_t> largeFileMinBytes;
    std::optional<std::int64_t> largeFileMinAgeDays;
    // The plan this scan refreshes: only `categories` are scanned again.
    std::optional<std::string> basePlanID;

    // Every category but applications, large files and the user's own files, in category order.
    static const std::vector<CleanCategory>& defaultCategories() {
        static const std::vector<CleanCategory> categories = [] {
            std::vector<CleanCategory> result;
            for (const CleanCategory category : CleanCategory::allCases()) {
                if (category != CleanCategory::applications &&
                    category != CleanCategory::largeFiles && category != CleanCategory::userFiles) {
                    result.push_back(category);
                }
            }
            return result;
        }();
        return categories;
    }

    bool includes(CleanCategory category) const {
        const std::vector<CleanCategory>& scanned = categories ? *categories : defaultCategories();
        return std::find(scanned.begin(), scanned.end(), category) != scanned.end();
    }

    friend bool operator==(const ScanOptions&, const ScanOptions&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("categories", &ScanOptions::categories),
                         field("minSizeBytes", &ScanOptions::minSizeBytes),
                         field("largeFileMinBytes", &ScanOptions::largeFileMinBytes),
                         field("largeFileMinAgeDays", &ScanOptions::largeFileMinAgeDays),
                         field("basePlanID", &ScanOptions::basePlanID)};
    }
};

// Coded once, in CleaningRule.cpp (see Coder.h).
extern template struct RecordCoder<CleaningRule>;
extern template struct RecordCoder<ScanOptions>;

}  // namespace tidora
