#pragma once
// BMEngine owns everything the agent does to the disk and remembers about it: the built-in rules
// (Rules), the tree walk, sizing and the scanner (Scan), installed applications and their
// leftovers (Apps), disk usage, Docker, git, large files and project artefacts (Disk), the executor
// and its progress (Execute), the history database (Store), the learner (Learning), and the
// engine with its request handler on top. It uses BMProtocol, SafetyGuard, BMCoding and BMPlatform.
