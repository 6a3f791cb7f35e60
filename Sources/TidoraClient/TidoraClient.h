#pragma once
// TidoraClient owns what every client of the agent shares, so that the command line, the assistant
// server and the application show and do the same: the workflows that take several agent calls
// (choosing and cleaning items with the approval path, uninstalling, following an approval request,
// following a scan live) as functions that return values and report through callbacks, never
// printing; the documents and text lines each client view shows (scan reports, plan pages,
// history, usage, apps, quarantine, rules, learning, cloud, safety verdicts, health); and the text
// conventions under all of them (Format: sizes, columns, home-relative paths, dates in the user's
// locale) and the Deadline of waits. It talks to the agent only through an AgentClient it is given
// and keeps no state between calls. May use BMXPC, BMProtocol, SafetyGuard, BMCoding, BMPlatform;
// never the engine.

#include "TidoraClient/Approvals.h"
#include "TidoraClient/AssistantClient.h"
#include "TidoraClient/Apps.h"
#include "TidoraClient/Automation.h"
#include "TidoraClient/Cleaning.h"
#include "TidoraClient/Cloud.h"
#include "TidoraClient/Deadline.h"
#include "TidoraClient/Doctor.h"
#include "TidoraClient/Format.h"
#include "TidoraClient/History.h"
#include "TidoraClient/Learning.h"
#include "TidoraClient/LiveScan.h"
#include "TidoraClient/Ping.h"
#include "TidoraClient/PlanPage.h"
#include "TidoraClient/Prefs.h"
#include "TidoraClient/Quarantine.h"
#include "TidoraClient/Rules.h"
#include "TidoraClient/Safety.h"
#include "TidoraClient/ScanReport.h"
#include "TidoraClient/Undo.h"
#include "TidoraClient/Uninstalling.h"
#include "TidoraClient/Usage.h"
