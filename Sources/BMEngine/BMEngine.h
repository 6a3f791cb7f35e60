#pragma once
// BMEngine owns everything the agent does to the disk and remembers about it: the built-in rules
// (Rules), the tree walk, sizing, the scanner and background scans (Scan), installed applications
// and their leftovers (Apps), disk usage, Docker, git, large files and project artefacts (Disk),
// the executor, the remover and progress (Execute), the history database (Store), the learner
// (Learning), the plans (Plans), approval requests (Approvals), the automatic clean (Schedule), and
// the engine with its request handler on top. It uses BMCloud, BMProtocol, SafetyGuard, BMCoding
// and BMPlatform.
