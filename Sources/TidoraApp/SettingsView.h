#pragma once
// The Settings screen: the appearance, the agent's cleaning settings (the automatic clean and its
// last run, quarantine, stale projects, excluded folders) and what assistants may do. Its
// controls always show the models' values: a change starts a save through the model, and the
// control shows the change once the agent has answered (or the old value again when it refused).
// Showing it reads the settings, the schedule and the approvals. Main thread only.

#include <vector>

#include <QWidget>

#include "TidoraAppCore/ApprovalModel.h"
#include "TidoraAppCore/CleanModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace tidora::app {

class AppearanceSetting;
class ExcludedFoldersSheet;
class SegmentedControl;

class SettingsView final : public QWidget {
public:
    // Everything given must outlive the view.
    SettingsView(CleanModel& model, ApprovalModel& approvals, AppearanceSetting& appearance,
                 MainExecutor& executor, QWidget* parent);

    ExcludedFoldersSheet* showExcluded();
    QMessageBox* confirmRunNow();

private:
    QGroupBox* makeGeneral(QWidget* form);
    QGroupBox* makeCleaning(QWidget* form);
    void makeScheduleRows(QGroupBox* cleaning, QFormLayout* cleaningForm);
    void makeQuarantineRows(QGroupBox* cleaning, QFormLayout* cleaningForm);
    void makeStaleProjectsRow(QGroupBox* cleaning, QFormLayout* cleaningForm);
    void makeExcludedRow(QGroupBox* cleaning, QFormLayout* cleaningForm);
    QGroupBox* makeAssistants(QWidget* form);
    void observeModel();

    void update();

    CleanModel& m_model;
    ApprovalModel& m_approvals;
    AppearanceSetting& m_appearance;
    MainExecutor& m_executor;
    ScopedTask m_load;

    SegmentedControl* m_appearancePicker;
    QComboBox* m_schedule;
    QLabel* m_scheduleCaption;
    QWidget* m_lastRun;
    QLabel* m_lastRunText;
    QProgressBar* m_running;
    QPushButton* m_runNow;
    QCheckBox* m_quarantineReview;
    QLabel* m_quarantineCaption;
    QComboBox* m_quarantineDays;
    QComboBox* m_staleDays;
    QPushButton* m_excluded;
    SegmentedControl* m_levelPicker;
    QLabel* m_explanation;
    QCheckBox* m_requireAuth;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
