// Single-instance hand-off (not yet wired to a local socket: every start runs on its own).
#include "SingleInstance.h"

bool CheckSingleInstance(const std::string&, const std::string&) { return false; }
