#pragma once
// The sheet of excluded folders: the clean-up model's excluded folders with their icons, each
// removable, and a folder panel that adds several at once, excluded one after another through
// the agent. The list is always the model's: it redraws when the agent's answer arrives, also
// while a save started here still runs. Main thread only.

#include <string>
#include <vector>

#include <QDialog>

#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"

class QFileDialog;
class QListWidget;

namespace tidora::app {

class ExcludedFoldersSheet final : public QDialog {
public:
    ExcludedFoldersSheet(CleanModel& model, MainExecutor& executor, QWidget* parent);

    // Opens the folder panel ("Add Folder…"); its choice goes to addFolders.
    QFileDialog* openPanel();
    // Excludes the chosen folders, in order, each after the one before has been saved.
    void addFolders(std::vector<std::string> folders);

private:
    void updateList();

    CleanModel& m_model;
    MainExecutor& m_executor;
    QListWidget* m_list;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
