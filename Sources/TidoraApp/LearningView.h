#pragma once
// The Learning screen: the user's rules ("Your rules") with Remove, and what the agent learned
// ("What Tidora learned") with each pattern's confidence bar and Forget. Loads the model when
// shown (the load is cancelled with the screen) and on "Refresh". Main thread only.

#include <string>
#include <vector>

#include <QWidget>

#include "TidoraAppCore/LearningModel.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Observable.h"

class QVBoxLayout;

namespace tidora::app {

class ErrorLine;

// A pattern's confidence as a 36 × 6 bar: the track, and a blue or gray fill; its accessible
// name says the percentage.
class ConfidenceBar final : public QWidget {
public:
    ConfidenceBar(double value, QWidget* parent);
    QSize sizeHint() const override { return {36, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value;
};

class LearningView final : public QWidget {
public:
    // `model` and `executor` must outlive the view.
    LearningView(LearningModel& model, MainExecutor& executor, QWidget* parent);
    ~LearningView() override;

private:
    void rebuild();
    void clearRows();
    QWidget* makeRuleRow(const UserPreference& rule, const std::string& home);
    QWidget* makePatternRow(const LearnedPattern& pattern, const std::string& home,
                            const Date& now);

    LearningModel& m_model;
    MainExecutor& m_executor;
    QWidget* m_content;
    QVBoxLayout* m_rows;
    ErrorLine* m_error;
    ScopedTask m_load;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace tidora::app
