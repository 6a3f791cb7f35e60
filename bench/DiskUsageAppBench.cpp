// The Disk usage screen's share of showing a folder of 100,000 entries, against the agent's own
// answer for that folder, in one run. The home is the sizer benchmark's generated tree of about
// 1,000,000 files with a folder of 100,000 empty files added. Measured:
//   agent: the first disk usage of the home (the index build), and the disk usage of the folder
//          (answered from the index);
//   app:   decoding the reply, filling the entry list's model, the first offscreen paint of the
//          list and of the treemap, and the layout of 80 and of all 100,000 values (to show the
//          layout is linear).
// Each figure is the best of five runs but the index build (one run). The goal: the app's share no
// more than the agent's answer from the index.
//
//   DiskUsageAppBench [files]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QListView>

#include "BMCoding/BMCoding.h"
#include "BMCoding/UUID.h"
#include "BMProtocol/Envelope.h"
#include "TidoraApp/TreemapView.h"
#include "TidoraApp/UsageListModel.h"
#include "TidoraAppCore/TreemapLayout.h"
#include "UsageHome.h"

namespace {

namespace fs = std::filesystem;
using namespace tidora;
using Clock = std::chrono::steady_clock;

constexpr int wideEntries = 100'000;

double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double bestOf(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) best = std::min(best, millisecondsOf(work));
    return best;
}

void makeEmptyFiles(const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        const std::string path = (folder / ("f" + std::to_string(i))).string();
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
}

// The entries are empty files; their sizes are made up so that the treemap has tiles to draw.
std::shared_ptr<const UsageNode> withSizes(UsageNode node) {
    std::int64_t size = static_cast<std::int64_t>(node.children ? node.children->size() : 0);
    if (node.children) {
        for (UsageNode& child : *node.children) child.sizeBytes = size--;
    }
    return std::make_shared<const UsageNode>(std::move(node));
}

}  // namespace

int main(int argc, char** argv) {
    long files = 1'000'000;
    if (argc >= 2 && argv[1][0] != '-') files = std::atol(argv[1]);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    const fs::path home = bench::generateUsageHome("tidora-usage-app-bench", files);
    const fs::path wide = home / "Wide";
    makeEmptyFiles(wide, wideEntries);
    auto engine = bench::usageEngine(home);

    const double indexBuild = millisecondsOf([&] { engine->diskUsage().usage(home.string()); });
    UsageNode answer;
    const double folderAnswer =
        bestOf(5, [&] { answer = engine->diskUsage().usage(wide.string()); });
    const std::size_t entries = answer.children ? answer.children->size() : 0;

    const std::string reply = BMCoding::encoder(false).encode(
        BMResponse(UUID::random(), BMOutcome::success(BMResult::Usage{answer})));
    std::shared_ptr<const UsageNode> decoded;
    const double decode = bestOf(5, [&] {
        BMResponse response = BMCoding::decoder().decode<BMResponse>(reply);
        decoded = std::make_shared<const UsageNode>(
            std::move(std::get<BMResult::Usage>(
                          std::get<BMOutcome::Success>(response.outcome.value).value.value)
                          .value));
    });

    const std::shared_ptr<const UsageNode> sized = withSizes(*decoded);
    const double fill = bestOf(5, [&] {
        app::UsageListModel model(nullptr);
        model.setFolder(sized);
    });

    const double paint = bestOf(5, [&] {
        QListView list;
        list.setUniformItemSizes(true);
        auto* model = new app::UsageListModel(&list);
        list.setModel(model);
        list.setItemDelegate(new app::UsageRowDelegate(&list));
        list.resize(270, 600);
        app::TreemapView treemap([](const UsageNode&) {}, nullptr);
        treemap.resize(600, 600);
        model->setFolder(sized);
        treemap.setFolder(sized);
        list.grab();
        treemap.grab();
    });

    std::vector<double> values;
    for (const UsageNode& child : *sized->children)
        values.push_back(static_cast<double>(child.sizeBytes));
    const std::vector<double> first80(values.begin(),
                                      values.begin() + std::min<std::size_t>(80, values.size()));
    const double layout80 = bestOf(5, [&] {
        app::TreemapLayout::layout(first80, {0, 0, 600, 600});
    });
    const double layoutAll = bestOf(5, [&] {
        app::TreemapLayout::layout(values, {0, 0, 600, 600});
    });

    const double appShare = decode + fill + paint;
    std::printf("home of %ld files, folder of %zu entries, reply of %zu bytes\n", files, entries,
                reply.size());
    std::printf("agent  index build (first request)   %10.1f ms\n", indexBuild);
    std::printf("agent  folder answer from the index  %10.2f ms\n", folderAnswer);
    std::printf("app    decode the reply              %10.2f ms\n", decode);
    std::printf("app    fill the entry model          %10.3f ms\n", fill);
    std::printf("app    first paint, list + treemap   %10.2f ms\n", paint);
    std::printf("app    layout of %zu values           %10.4f ms\n", first80.size(), layout80);
    std::printf("app    layout of %zu values       %10.2f ms\n", values.size(), layoutAll);
    std::printf("ratio  app share / folder answer     %10.2f (goal <= 1)\n",
                appShare / folderAnswer);
    std::printf("ratio  app share / index build       %10.4f\n", appShare / indexBuild);
    std::printf("ratio  per-value layout, all / 80    %10.2f (linear: about 1)\n",
                (layoutAll / static_cast<double>(values.size())) /
                    (layout80 / static_cast<double>(first80.size())));

    engine.reset();
    std::error_code ignored;
    fs::remove_all(home.parent_path(), ignored);
    return 0;
}
