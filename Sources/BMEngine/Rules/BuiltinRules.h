#pragma once
// The product's fixed catalogue of cleaning rules: the 14 path rules the scanner walks and the 9
// rules whose items the finders and the engine compute. A rule's id is stored with every plan item,
// operation and decision, so ids never change. Read by the engine, the scanner and every rule list.

#include <string_view>
#include <vector>

#include "BMProtocol/CleaningRule.h"

namespace tidora::BuiltinRules {

// Each table and rule is built once, on first use from any thread, and never changes afterwards.
// Callers that keep a rule keep a copy.

// The path rules, in catalogue order: user.caches first, saved_app_state last. The Trash rule
// measures the files of the user's Trash (the freedesktop.org home Trash, by default at
// "~/.local/share/Trash"), and then "~/.Trash", where earlier versions put trashed items.
const std::vector<CleaningRule>& all();
// The same for a home Trash elsewhere ($XDG_DATA_HOME moves it): the Trash rule measures the
// "files" folder of `homeTrash` (an absolute path, shown with "~" when it lies in `home`).
std::vector<CleaningRule> all(std::string_view homeTrash, std::string_view home);

// The files folder of the user's Trash at its default place, as the Trash rule names it.
inline constexpr const char* defaultTrashFiles = "~/.local/share/Trash/files";
// The rules without paths, in this order: appBundle, appData, orphanData, projectArtifacts,
// largeFile, dockerImage, dockerContainer, dockerVolume, dockerBuildCache.
const std::vector<CleaningRule>& dynamic();

const CleaningRule& appBundle();
const CleaningRule& appData();
const CleaningRule& orphanData();
const CleaningRule& projectArtifacts();
const CleaningRule& largeFile();
const CleaningRule& dockerImage();
const CleaningRule& dockerContainer();
const CleaningRule& dockerVolume();
const CleaningRule& dockerBuildCache();

// The rule id of files and folders the user picked to move to the cloud drive; no rule of the
// catalogue stands behind it.
inline constexpr const char* userFilesRuleID = "user.files";

}  // namespace tidora::BuiltinRules
