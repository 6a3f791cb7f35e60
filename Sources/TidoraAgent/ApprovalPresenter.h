#pragma once
// Brings a pending approval request up in the application: opens "tidora://approvals/<id>", which
// the desktop hands to the program registered for the "tidora" scheme. The agent runs it on its
// main queue, off the request that filed the approval.

#include <functional>
#include <string>

#include "BMPlatform/Logger.h"

namespace tidora::agent::ApprovalPresenter {

// Opens an address; the agent's is the desktop's opener (UrlOpener::open), whose answer is ignored.
using Opener = std::function<void(const std::string& url)>;

// Hands "tidora://approvals/" + id to `open` when that text is a valid address; does nothing
// otherwise. Never fails.
void present(const std::string& id, const Opener& open);

// The agent's opener: the desktop's (UrlOpener::open). On a machine without it, the first address
// it is given makes an error line on `log` that names the missing program and its package; later
// ones say nothing more. Any thread.
Opener desktopOpener(Logger log);

}  // namespace tidora::agent::ApprovalPresenter
