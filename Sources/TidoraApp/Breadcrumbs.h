#pragma once
// A trail of folders from the top one to the one on screen: link-style buttons with a chevron
// between them. When the trail is wider than the room it has, the crumbs after the first give
// way, from the left, to one "…" button whose menu lists them; the first and the last crumb always
// show, the last one elided when even that is too wide. So the trail never asks for more width
// than the first crumb, "…" and a short last crumb, however deep the folder is. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace tidora::app {

class Breadcrumbs final : public QWidget {
public:
    struct Crumb {
        std::string name;
        // Called when the crumb (or its entry under "…") is chosen.
        std::function<void()> open;
        bool enabled = true;
        // The crumb's own object name; empty gives it the trail's crumb name.
        std::string objectName = {};
    };

    // Crumbs without a name of their own are named `crumbName`; the "…" button `crumbName` + "s.more".
    Breadcrumbs(const char* crumbName, QWidget* parent);

    void setCrumbs(std::vector<Crumb> crumbs);
    // The positions of the crumbs shown now, in order; the others are under "…".
    std::vector<int> shownCrumbs() const;
    // The names under "…", in order.
    std::vector<std::string> foldedNames() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();
    int trailWidth(int firstShown, bool folded) const;

    QString m_crumbName;
    std::vector<Crumb> m_crumbs;
    std::vector<QPushButton*> m_buttons;
    std::vector<QLabel*> m_chevrons;
    QLabel* m_moreChevron;
    QToolButton* m_more;
    int m_firstShown = 1;
};

}  // namespace tidora::app
