#pragma once
// The eleven categories everything that can be cleaned is sorted into, in the order in which plans
// list them.

#include <array>
#include <string_view>

#include "BMCoding/RawEnum.h"

namespace tidora {

struct CleanCategoryCases {
    enum Value : int {
        appCaches,
        logs,
        trash,
        developer,
        appState,
        applications,
        appLeftovers,
        installers,
        projectArtifacts,
        largeFiles,
        userFiles,
    };
    static constexpr std::array<std::string_view, 11> raws{
        "app_caches",        "logs",         "trash",         "developer",
        "app_state",         "applications", "app_leftovers", "installers",
        "project_artifacts", "large_files",  "user_files"};
    static constexpr std::string_view typeName = "CleanCategory";

    // The name shown to the user ("Project build files").
    std::string_view title() const;
    // One line on where the category is looked for.
    std::string_view scanLocation() const;
};

using CleanCategory = RawEnum<CleanCategoryCases>;

}  // namespace tidora
