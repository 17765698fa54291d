// Finding and loading the window module on demand.
#include "app/WindowModule.h"

#include <dlfcn.h>

#include <cstdio>

#include "shell/CommandLine.h"
#include "shell/Support.h"
#include "window/WindowFace.h"

const char* const kWindowModuleName = "harvane-window.so";

std::vector<std::string> WindowModuleCandidates(const std::string& programDir) {
  std::vector<std::string> candidates = {programDir + kWindowModuleName,
                                         CleanPath(programDir + "../lib/harvane") + "/" +
                                             kWindowModuleName};
  const std::string installed = std::string(HARVANE_MODULE_DIR) + "/" + kWindowModuleName;
  if (installed != candidates.back()) candidates.push_back(installed);
  return candidates;
}

std::string FindWindowModule(const std::string& programDir) {
  for (const std::string& candidate : WindowModuleCandidates(programDir))
    if (IsFile(candidate)) return candidate;
  return std::string();
}

int RunWindowModule(const std::string& programDir, int argc, char** argv) {
  const std::string path = FindWindowModule(programDir);
  if (path.empty()) {
    std::fprintf(stderr, "Harvane: the window module %s was not found beside the program or in %s\n",
                 kWindowModuleName, HARVANE_MODULE_DIR);
    return exitWindowUnavailable;
  }
  // Bound lazily, as a linked program would be: a start resolves only what it calls. Kept
  // loaded until the process ends: Qt registers exit handlers of its own.
  void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (module == nullptr) {
    std::fprintf(stderr, "Harvane: the window module could not be loaded: %s\n", dlerror());
    return exitWindowUnavailable;
  }
  const auto entry = reinterpret_cast<TWindowEntry>(dlsym(module, kWindowEntryName));
  if (entry == nullptr) {
    std::fprintf(stderr, "Harvane: %s has no entry %s\n", path.c_str(), kWindowEntryName);
    return exitWindowUnavailable;
  }
  return entry(argc, argv);
}
