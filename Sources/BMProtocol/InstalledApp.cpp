/*
 * Orders application lists by name and emits the coders for InstalledApp and AppListOptions in
 * this one translation unit.
 */
#include "BMProtocol/InstalledApp.h"

#include <algorithm>
#include <utility>

#include "BMCoding/Unicode.h"

namespace tidora {

void sortByName(std::vector<InstalledApp>& apps) {
    std::vector<std::pair<std::string, InstalledApp>> keyed;
    keyed.reserve(apps.size());
    // Each key is computed once per app rather than in every comparison; the apps are moved out
    // here and moved back in sorted order below.
    for (auto& app : apps) keyed.emplace_back(Unicode::nameSortKey(app.name), std::move(app));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < apps.size(); ++i) apps[i] = std::move(keyed[i].second);
}

template struct RecordCoder<InstalledApp>;
template struct RecordCoder<AppListOptions>;

}  // namespace tidora
