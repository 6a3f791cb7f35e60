// TidoraAgent: the user's background service. Everything happens in AgentProcess.

#include "TidoraAgent/AgentProcess.h"

int main() { return tidora::agent::AgentProcess::run(); }
