/*
 * Gives each clean category a user-facing title and a one-line scan location by indexing two
 * constant tables with the category's position.
 */
#include "BMProtocol/CleanCategory.h"

namespace tidora {

namespace {

// Both tables follow enumerator order, so index 8, projectArtifacts, reads "Project build files".
// A new category needs an entry at the same position in each table; a missing trailing entry would
// silently read as an empty view.
constexpr std::array<std::string_view, CleanCategory::caseCount> titles{
    "App caches",          "Logs",         "Trash",         "Developer",
    "Saved app state",     "Applications", "App leftovers", "Installers",
    "Project build files", "Large files",  "Your files"};

constexpr std::array<std::string_view, CleanCategory::caseCount> scanLocations{
    "Caches apps keep in your Library",
    "Log files and crash reports",
    "Your Trash",
    "Xcode, simulators, npm, Gradle, Cargo and Docker",
    "Saved window positions of apps",
    "Installed apps",
    "Data left behind by apps you removed",
    "Disk images and installers in Downloads and Desktop",
    "node_modules, build folders and caches in your projects",
    "Big files in your folders",
    "Files and folders you picked",
};

// Every CleanCategoryCases object is the base of a CleanCategory.
std::size_t indexOf(const CleanCategoryCases& cases) {
    // The downcast is valid only because of that base relation, and index() gives the position
    // used for both tables.
    return static_cast<const CleanCategory&>(cases).index();
}

}  // namespace

std::string_view CleanCategoryCases::title() const { return titles[indexOf(*this)]; }

std::string_view CleanCategoryCases::scanLocation() const { return scanLocations[indexOf(*this)]; }

}  // namespace tidora
