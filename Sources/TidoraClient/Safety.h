#pragma once
// What the path safety policy says about paths, asked of the agent or of the standard policy built
// in this process, and the line a client shows for each verdict. It reports; it never gates and
// never changes anything.

#include <string>
#include <vector>

#include "BMXPC/AgentClient.h"
#include "SafetyGuard/PathVerdict.h"

namespace tidora::client::Safety {

// The agent's verdict on each path, in the order given; the paths go out unchanged (the policy
// expands "~" and refuses relative paths itself). Throws the BMError of the first failed call;
// the later paths are not asked.
std::vector<PathVerdict> verdicts(const AgentClient& client, const std::vector<std::string>& paths);
// The same from the standard policy for the process's home folder, without the agent. Throws
// std::runtime_error when there is no home folder.
std::vector<PathVerdict> localVerdicts(const std::vector<std::string>& paths);

// "DENY   <path>  [<reason>] <rule>" or "ALLOW  <path>  [<zone>, <autonomy>( · needs admin)]".
std::string line(const PathVerdict& verdict);

}  // namespace tidora::client::Safety
