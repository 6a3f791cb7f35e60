/*
 * Builds the Settings screen as three group boxes (General, Cleaning, AI assistants and scripts)
 * in a scrolling column, then keeps every control in step with the models. User actions only start
 * a save through the presenter on the executor and call update() at once, which puts each control
 * back to the value the model still holds; the new value appears when the model's observables fire
 * and update() runs again. The make* builders must all run before observeModel(), because its
 * first update() writes to every widget member. Only signals that Qt emits for user actions
 * (activated, clicked) start saves, so update()'s own writes to the controls never feed back into
 * the models.
 */
#include "TidoraApp/SettingsView.h"

#include <span>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "TidoraApp/AppearanceSetting.h"
#include "TidoraApp/ExcludedFoldersSheet.h"
#include "TidoraApp/QtText.h"
#include "TidoraApp/ScrollingColumn.h"
#include "TidoraApp/SegmentedControl.h"
#include "TidoraApp/Tint.h"
#include "TidoraAppCore/SettingsPresenter.h"

namespace tidora::app {

namespace Presenter = SettingsPresenter;

namespace {

// Dims a label into a caption: placeholder colour, 85% of its font size (13 pt becomes 11.05 pt),
// and wrapped. Returns the same label so calls can be nested.
QLabel* caption(QLabel* label) {
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// A title with a caption under it, as the rows of the Cleaning section are labelled.
QWidget* settingLabel(std::string_view title, const char* captionName, QLabel** captionOut,
                      QWidget* parent) {
    // The caption starts empty, and the caller fills it in. The caller gets it through captionOut,
    // which may be null. The 320 minimum width keeps a wrapped caption from squeezing to a narrow
    // column.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(dataLabel(title, "settings.label", box));
    QLabel* text = caption(dataLabel("", captionName, box));
    text->setMinimumWidth(320);
    layout->addWidget(text);
    if (captionOut != nullptr) *captionOut = text;
    return box;
}

// Rebuilds the combo from scratch on every update, so the items always match what the presenter
// offers for the current value. The item data holds the day count, and the handlers read it back.
// If no item carries `current`, findData returns -1, and the combo is left with nothing selected.
void fillPeriods(QComboBox* combo, std::span<const std::int64_t> offered, std::int64_t current) {
    combo->clear();
    for (const std::int64_t days : Presenter::choices(offered, current)) {
        combo->addItem(qt(Presenter::duration(days)), QVariant::fromValue<qlonglong>(days));
    }
    // Setting the index here emits currentIndexChanged but not activated, so refilling never
    // starts a save.
    combo->setCurrentIndex(combo->findData(QVariant::fromValue<qlonglong>(current)));
}

}  // namespace

SettingsView::SettingsView(CleanModel& model, ApprovalModel& approvals,
                           AppearanceSetting& appearance, MainExecutor& executor, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_approvals(approvals),
      m_appearance(appearance),
      m_executor(executor) {
    // The object names throughout give each control a stable name that the code can look up.
    setObjectName(QStringLiteral("screen.settings"));
    setWindowTitle(QStringLiteral("Settings"));
    QWidget* form = scrollingColumn(this, 720);
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(20, 20, 20, 20);
    sections->setSpacing(18);

    sections->addWidget(makeGeneral(form));
    sections->addWidget(makeCleaning(form));
    sections->addWidget(makeAssistants(form));
    sections->addWidget(caption(
        dataLabel("Only you can change these, here in Tidora. Assistants cannot loosen them.",
                  "settings.assistantsFooter", form)));
    sections->addStretch(1);

    // observeModel() ends with update(), so the controls show whatever the models hold before the
    // load below finishes. The load's task is kept in m_load, unlike the save tasks, which are
    // spawned and not kept.
    observeModel();
    m_load = ScopedTask(m_executor.spawn(Presenter::load(m_model, m_approvals)));
}

QGroupBox* SettingsView::makeGeneral(QWidget* form) {
    auto* general = new QGroupBox(QStringLiteral("General"), form);
    general->setObjectName(QStringLiteral("settings.general"));
    auto* generalForm = new QFormLayout(general);
    // One segment per Appearance case, in allCases() order. The segment id is therefore the index
    // into allCases(), both when choosing here and in update()'s setChosen(index()).
    std::vector<SegmentedControl::Segment> appearances;
    for (const Appearance choice : Appearance::allCases()) {
        appearances.push_back(
            {std::string(choice.title()), "settings.appearance." + std::string(choice.raw())});
    }
    m_appearancePicker = new SegmentedControl(appearances, general);
    m_appearancePicker->setObjectName(QStringLiteral("settings.appearance"));
    m_appearancePicker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    generalForm->addRow(QStringLiteral("Appearance"), m_appearancePicker);
    // update() is not called here: the appearance's own observable, subscribed in observeModel(),
    // redraws the picker.
    m_appearancePicker->onChoose([this](int id) {
        m_appearance.choose(Appearance::allCases()[static_cast<std::size_t>(id)]);
    });
    return general;
}

QGroupBox* SettingsView::makeCleaning(QWidget* form) {
    auto* cleaning = new QGroupBox(QStringLiteral("Cleaning"), form);
    cleaning->setObjectName(QStringLiteral("settings.cleaning"));
    auto* cleaningForm = new QFormLayout(cleaning);
    cleaningForm->setRowWrapPolicy(QFormLayout::DontWrapRows);
    // The pickers keep their natural width, so the captions have the room to wrap in.
    cleaningForm->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    makeScheduleRows(cleaning, cleaningForm);
    makeQuarantineRows(cleaning, cleaningForm);
    makeStaleProjectsRow(cleaning, cleaningForm);
    makeExcludedRow(cleaning, cleaningForm);
    return cleaning;
}

// The automatic clean's schedule, and its last run with Run now.
void SettingsView::makeScheduleRows(QGroupBox* cleaning, QFormLayout* cleaningForm) {
    m_schedule = new QComboBox(cleaning);
    m_schedule->setObjectName(QStringLiteral("settings.schedule"));
    for (const CleanSchedule schedule : CleanSchedule::allCases())
        m_schedule->addItem(qt(Presenter::scheduleTitle(schedule)));
    // The row index is the index into allCases(), because the items were added in that order.
    // update() right after the spawn puts the combo back to the stored schedule until the model
    // reports the new one.
    QObject::connect(m_schedule, &QComboBox::activated, this, [this](int index) {
        m_executor.spawn(Presenter::setSchedule(
            m_model, CleanSchedule::allCases()[static_cast<std::size_t>(index)]));
        update();
    });
    cleaningForm->addRow(settingLabel("Clean automatically", "settings.scheduleCaption",
                                      &m_scheduleCaption, cleaning),
                         m_schedule);

    // The last-run row spans the whole form width. update() shows it only when the presenter says
    // the settings have a last run to show.
    m_lastRun = new QWidget(cleaning);
    m_lastRun->setObjectName(QStringLiteral("settings.lastRun"));
    auto* lastRunRow = new QHBoxLayout(m_lastRun);
    lastRunRow->setContentsMargins(0, 0, 0, 0);
    m_lastRunText = dataLabel("", "settings.lastRunText", m_lastRun);
    m_lastRunText->setWordWrap(true);
    lastRunRow->addWidget(m_lastRunText, 1);
    m_running = new QProgressBar(m_lastRun);
    m_running->setObjectName(QStringLiteral("settings.scheduleRunning"));
    // A 0..0 range makes Qt draw a busy indicator with no progress value. It is visible only while
    // the schedule status says a run is going.
    m_running->setRange(0, 0);
    m_running->setTextVisible(false);
    m_running->setFixedSize(40, 8);
    lastRunRow->addWidget(m_running);
    m_runNow = new QPushButton(QStringLiteral("Run now"), m_lastRun);
    m_runNow->setObjectName(QStringLiteral("settings.runNow"));
    // Run now only opens a confirmation. The clean itself starts from the dialog's Clean now
    // button.
    QObject::connect(m_runNow, &QPushButton::clicked, this, [this] { confirmRunNow(); });
    lastRunRow->addWidget(m_runNow);
    cleaningForm->addRow(m_lastRun);
}

void SettingsView::makeQuarantineRows(QGroupBox* cleaning, QFormLayout* cleaningForm) {
    m_quarantineReview = new QCheckBox(cleaning);
    m_quarantineReview->setObjectName(QStringLiteral("settings.quarantineReview"));
    // clicked fires only on user action, not on update()'s setChecked, so this never loops.
    QObject::connect(m_quarantineReview, &QCheckBox::clicked, this, [this](bool on) {
        m_executor.spawn(Presenter::setQuarantineReviewItems(m_model, on));
        update();
    });
    cleaningForm->addRow(settingLabel("Quarantine review items before deleting them",
                                      "settings.quarantineCaption", &m_quarantineCaption, cleaning),
                         m_quarantineReview);

    // The period captions are fixed text, so their labels are kept locally rather than as members.
    // settingLabel fills the pointer in before the setText below.
    QLabel* daysCaption = nullptr;
    m_quarantineDays = new QComboBox(cleaning);
    m_quarantineDays->setObjectName(QStringLiteral("settings.quarantineDays"));
    QObject::connect(m_quarantineDays, &QComboBox::activated, this, [this](int index) {
        // The item data is the day count stored by fillPeriods, not the row index, because the
        // offered periods can change between updates.
        m_executor.spawn(
            Presenter::setQuarantineDays(m_model, m_quarantineDays->itemData(index).toLongLong()));
        update();
    });
    cleaningForm->addRow(settingLabel("Keep quarantined items for",
                                      "settings.quarantineDaysCaption", &daysCaption, cleaning),
                         m_quarantineDays);
    daysCaption->setText(QStringLiteral(
        "Then they are deleted for good. You can always delete them sooner in Quarantine."));
}

void SettingsView::makeStaleProjectsRow(QGroupBox* cleaning, QFormLayout* cleaningForm) {
    QLabel* staleCaption = nullptr;
    m_staleDays = new QComboBox(cleaning);
    m_staleDays->setObjectName(QStringLiteral("settings.staleDays"));
    QObject::connect(m_staleDays, &QComboBox::activated, this, [this](int index) {
        m_executor.spawn(
            Presenter::setStaleProjectDays(m_model, m_staleDays->itemData(index).toLongLong()));
        update();
    });
    cleaningForm->addRow(settingLabel("Projects count as stale after", "settings.staleCaption",
                                      &staleCaption, cleaning),
                         m_staleDays);
    staleCaption->setText(QStringLiteral(
        "Build folders and packages of projects untouched this long are selected for cleaning."));
}

void SettingsView::makeExcludedRow(QGroupBox* cleaning, QFormLayout* cleaningForm) {
    QLabel* excludedCaption = nullptr;
    m_excluded = new QPushButton(cleaning);
    m_excluded->setObjectName(QStringLiteral("settings.excluded"));
    // The excluded folders are edited in their own sheet. This button only shows the presenter's
    // count summary.
    QObject::connect(m_excluded, &QPushButton::clicked, this, [this] { showExcluded(); });
    cleaningForm->addRow(
        settingLabel("Excluded folders", "settings.excludedCaption", &excludedCaption, cleaning),
        m_excluded);
    excludedCaption->setText(QStringLiteral("Scans skip these folders and everything in them."));
}

// The automation level of AI assistants and scripts, and whether approving needs the password.
QGroupBox* SettingsView::makeAssistants(QWidget* form) {
    auto* assistants = new QGroupBox(QStringLiteral("AI assistants and scripts"), form);
    assistants->setObjectName(QStringLiteral("settings.assistants"));
    auto* assistantsLayout = new QVBoxLayout(assistants);
    std::vector<SegmentedControl::Segment> levels;
    // Segment ids follow AutomationLevel::allCases() order, matching the index that update()
    // passes to setChosen.
    for (const AutomationLevel level : AutomationLevel::allCases()) {
        levels.push_back({std::string(Presenter::levelTitle(level)),
                          "settings.level." + std::string(level.raw())});
    }
    m_levelPicker = new SegmentedControl(levels, assistants);
    m_levelPicker->setObjectName(QStringLiteral("settings.level"));
    m_levelPicker->setAccessibleName(QStringLiteral("Permission"));
    assistantsLayout->addWidget(m_levelPicker, 0, Qt::AlignLeft);
    m_levelPicker->onChoose([this](int id) {
        m_executor.spawn(Presenter::setLevel(
            m_approvals, AutomationLevel::allCases()[static_cast<std::size_t>(id)]));
        update();
    });
    m_explanation = caption(dataLabel("", "settings.automationExplanation", assistants));
    assistantsLayout->addWidget(m_explanation);
    m_requireAuth =
        new QCheckBox(QStringLiteral("Require Touch ID or password to approve"), assistants);
    m_requireAuth->setObjectName(QStringLiteral("settings.requireAuth"));
    // The setting is saved on the approvals model, not the cleaning model.
    QObject::connect(m_requireAuth, &QCheckBox::clicked, this, [this](bool on) {
        m_executor.spawn(Presenter::setRequireAuthentication(m_approvals, on));
        update();
    });
    assistantsLayout->addWidget(m_requireAuth);
    return assistants;
}

void SettingsView::observeModel() {
    // Any change in the settings, the schedule status, the road's phase, the approvals or the
    // appearance redraws the whole screen. The subscriptions live in m_subscriptions as long as
    // the view does.
    const auto refresh = [this] { update(); };
    m_subscriptions.push_back(m_model.settings().current().observe(refresh));
    m_subscriptions.push_back(m_model.settings().schedule().observe(refresh));
    m_subscriptions.push_back(m_model.road().phase().observe(refresh));
    m_subscriptions.push_back(m_approvals.settings().observe(refresh));
    m_subscriptions.push_back(m_appearance.choice().observe(refresh));
    update();
}

void SettingsView::update() {
    // Both observables are dereferenced for their current values. The schedule status is optional,
    // and each presenter call below handles its absence.
    const CleaningSettings& settings = *m_model.settings().current();
    const std::optional<ScheduleStatus>& status = *m_model.settings().schedule();

    m_appearancePicker->setChosen(static_cast<int>(m_appearance.choice()->index()));

    m_schedule->setCurrentIndex(static_cast<int>(settings.schedule.index()));
    m_scheduleCaption->setText(qt(Presenter::scheduleCaption(settings, status, Date::now())));
    m_lastRun->setVisible(Presenter::showsLastRun(settings));
    m_lastRunText->setText(qt(Presenter::lastRunText(status)));
    // A failed last run switches the text from the dimmed placeholder role to the normal window
    // text, and tintRole then tints that role.
    m_lastRunText->setForegroundRole(Presenter::lastRunFailed(status) ? QPalette::WindowText
                                                                      : QPalette::PlaceholderText);
    tintRole(m_lastRunText, QPalette::WindowText,
             Presenter::lastRunFailed(status) ? std::optional(Palette::review) : std::nullopt);
    // The busy bar shows only when there is a status and it reports a run in progress.
    m_running->setVisible(status && status->running);
    // Run now depends on both the schedule status and the road's current phase.
    m_runNow->setEnabled(Presenter::canRunNow(status, *m_model.road().phase()));

    m_quarantineReview->setChecked(settings.quarantineReviewItems);
    m_quarantineCaption->setText(qt(Presenter::quarantineCaption(settings.quarantineReviewItems)));
    fillPeriods(m_quarantineDays, CleaningSettings::quarantineDayChoices, settings.quarantineDays);
    fillPeriods(m_staleDays, CleaningSettings::staleProjectDayChoices, settings.staleProjectDays);
    m_excluded->setText(qt(Presenter::excludedSummary(settings.excludedFolders.size())));

    const AutomationSettings& automation = *m_approvals.settings();
    m_levelPicker->setChosen(static_cast<int>(automation.level.index()));
    m_explanation->setText(qt(Presenter::automationExplanation(automation)));
    m_requireAuth->setChecked(automation.requireAuthentication);
}

ExcludedFoldersSheet* SettingsView::showExcluded() {
    // The sheet is owned by this view and deletes itself when closed. open() returns at once, so
    // the caller gets the live sheet.
    auto* sheet = new ExcludedFoldersSheet(m_model, m_executor, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

QMessageBox* SettingsView::confirmRunNow() {
    // The dialog deletes itself when closed. Plain-text format keeps the presenter's title from
    // being read as rich text.
    auto* confirm = new QMessageBox(this);
    confirm->setObjectName(QStringLiteral("settings.runNowConfirm"));
    confirm->setAttribute(Qt::WA_DeleteOnClose);
    confirm->setWindowTitle(qt(Presenter::runNowTitle));
    confirm->setText(qt(Presenter::runNowTitle));
    confirm->setTextFormat(Qt::PlainText);
    confirm->setInformativeText(qt(Presenter::runNowMessage));
    QPushButton* clean = confirm->addButton(QStringLiteral("Clean now"), QMessageBox::AcceptRole);
    clean->setObjectName(QStringLiteral("settings.cleanNow"));
    QPushButton* cancel = confirm->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("settings.cancelRunNow"));
    // Only Clean now starts the run; Cancel just closes the dialog. The task is spawned and not
    // kept.
    QObject::connect(clean, &QPushButton::clicked, this,
                     [this] { m_executor.spawn(m_model.settings().runScheduledCleanNow()); });
    confirm->setWindowModality(Qt::WindowModal);
    confirm->open();
    return confirm;
}

}  // namespace tidora::app
