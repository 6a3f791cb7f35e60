#pragma once
// The Cloud screen's questions to the user behind one port: the two confirmations and the two
// pickers. QtCloudDialogs runs them as modal dialogs; offscreen tests answer them. Main thread.

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tidora::app {

struct CloudConfirmation {
    std::string title;
    std::string message;
    // The button that goes ahead ("Move to Recently Deleted"); the other is "Cancel".
    std::string accept;
    enum class Role { normal, destructive };
    Role role = Role::normal;
};

class CloudDialogs {
public:
    virtual ~CloudDialogs() = default;
    // Whether the user went ahead.
    virtual bool confirm(QWidget* parent, const CloudConfirmation& question) = 0;
    // Files and folders to move to the cloud; empty when the user cancelled.
    virtual std::vector<std::string> pickItemsToMove(QWidget* parent) = 0;
    // The folder to download into; none when the user cancelled.
    virtual std::optional<std::string> pickDestination(QWidget* parent) = 0;
};

class QtCloudDialogs final : public CloudDialogs {
public:
    bool confirm(QWidget* parent, const CloudConfirmation& question) override;
    // A non-native file dialog whose "Choose" accepts files and folders together.
    std::vector<std::string> pickItemsToMove(QWidget* parent) override;
    // A folder dialog with "Download Here".
    std::optional<std::string> pickDestination(QWidget* parent) override;
};

}  // namespace tidora::app
