#pragma once
// The treemap of the disk-usage screen: one tile widget per laid-out entry of the folder it is
// given (at most 80), each with its tool tip and accessible name, opening a folder on a click.
// The tiles are laid out again only when the folder changes or the view is resized, never when
// it paints. It keeps the folder it shows alive and calls nothing but its open action.

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "BMProtocol/UsageNode.h"
#include "TidoraAppCore/TreemapLayout.h"

namespace tidora::app {

class TreemapView final : public QWidget {
public:
    using Open = std::function<void(const UsageNode& node)>;

    TreemapView(Open open, QWidget* parent);

    // Shows the entries of `folder` against its size; none shows nothing.
    void setFolder(std::shared_ptr<const UsageNode> folder);
    // The tiles as laid out last.
    const std::vector<TreemapTile>& tiles() const { return m_tiles; }
    // How many times the tiles were laid out (the tests' view of "never per paint").
    int layoutCount() const { return m_layouts; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    Open m_open;
    std::shared_ptr<const UsageNode> m_folder;
    std::vector<TreemapTile> m_tiles;
    std::vector<QWidget*> m_tileWidgets;
    int m_layouts = 0;
};

}  // namespace tidora::app
