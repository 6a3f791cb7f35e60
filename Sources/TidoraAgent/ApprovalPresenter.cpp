#include "TidoraAgent/ApprovalPresenter.h"

#include "BMPlatform/UrlOpener.h"

namespace tidora::agent::ApprovalPresenter {

void present(const std::string& id, const Opener& open) {
    const std::string url = "tidora://approvals/" + id;
    // An id that makes no valid address opens nothing; the request stays pending for the
    // application to find.
    if (!UrlOpener::isValidURL(url) || !open) return;
    open(url);
}

}  // namespace tidora::agent::ApprovalPresenter
