#pragma once
// Which application stands for a plan item, for its title and its icon: from the item's owner,
// from a bundle identifier in its name, or from a vendor folder it is named after. Each bundle
// identifier costs at most one look into the installed applications per process: found names and
// applications are kept, and identifiers that name no installed application are remembered as
// misses (an application installed later shows only after a restart).
//
// One instance for the application; main thread only. The icon itself is the Qt layer's: this
// answers with the path whose icon to draw.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "BMPlatform/Workspace.h"
#include "BMProtocol/CleanPlan.h"
#include "TidoraAppCore/Theme.h"

namespace tidora::app {

class ItemIcons {
public:
    // `workspace` must outlive this.
    explicit ItemIcons(const Workspace& workspace) : m_workspace(workspace) {}

    // The title of the item: its name, or the name of the application its folder belongs to
    // (with " updates" for an updater's folder).
    std::string displayName(const PlanItem& item);
    // The file whose icon stands for the item: the application itself for the applications
    // category, else the bundle of the application it belongs to; nothing for installers,
    // project build files, large files and items of no known application.
    std::optional<std::string> iconPath(const PlanItem& item);

    // The symbol drawn where the item has no application icon, and its colour: a Docker object's
    // kind in Docker blue, else the category's symbol and tint.
    struct Symbol {
        std::string_view name;
        DynamicColor color;
    };
    static Symbol symbol(const PlanItem& item);

    // A bundle identifier named by a file or folder name ("com.google.Chrome.plist" ->
    // "com.google.Chrome"); nothing for names of two pieces or fewer.
    static std::optional<std::string> bundleID(std::string_view name);
    // The application of a vendor folder, by the folder's name lower-cased ("google").
    static std::optional<std::string> vendorApp(std::string_view folderName);

    // What is kept: applications found, identifiers without one, names found.
    std::size_t cachedIcons() const { return m_cache.size(); }
    std::size_t misses() const { return m_misses.size(); }
    std::size_t cachedNames() const { return m_names.size(); }

private:
    const Workspace& m_workspace;
    std::map<std::string, std::string> m_cache;
    std::set<std::string> m_misses;
    std::map<std::string, std::string> m_names;
};

}  // namespace tidora::app
