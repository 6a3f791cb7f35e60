#include "TidoraAgent/ApprovalPresenter.h"

#include <atomic>
#include <memory>

#include "BMPlatform/UrlOpener.h"

namespace tidora::agent::ApprovalPresenter {

void present(const std::string& id, const Opener& open) {
    const std::string url = "tidora://approvals/" + id;
    // An id that makes no valid address opens nothing; the request stays pending for the
    // application to find.
    if (!UrlOpener::isValidURL(url) || !open) return;
    open(url);
}

Opener desktopOpener(Logger log) {
    auto reported = std::make_shared<std::atomic<bool>>(false);
    return [log = std::move(log), reported](const std::string& url) {
        if (UrlOpener::open(url) || UrlOpener::hasOpener() || reported->exchange(true)) return;
        log.error(
            "xdg-open is not installed: approval requests cannot open Tidora until the package " +
            std::string(UrlOpener::openerPackage) + " is installed");
    };
}

}  // namespace tidora::agent::ApprovalPresenter
