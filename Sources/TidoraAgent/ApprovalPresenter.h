#pragma once
// Brings a pending approval request up in the application: opens "tidora://approvals/<id>", which
// the desktop hands to the program registered for the "tidora" scheme. The agent runs it on its
// main queue, off the request that filed the approval.

#include <functional>
#include <string>

namespace tidora::agent::ApprovalPresenter {

// Opens an address; the agent's is the desktop's opener (UrlOpener::open), whose answer is ignored.
using Opener = std::function<void(const std::string& url)>;

// Hands "tidora://approvals/" + id to `open` when that text is a valid address; does nothing
// otherwise. Never fails.
void present(const std::string& id, const Opener& open);

}  // namespace tidora::agent::ApprovalPresenter
