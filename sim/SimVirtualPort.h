#pragma once
// Virtual ports: a symlink to a pseudo-terminal in a per-user folder, so a simulated device shows up
// in the port list like a plugged-in adapter.
#include <string>

// Creates the port map's virtual-port folder (VirtualPortFolder(), mode 0700) when missing and refuses
// one that is not a directory of ours; then points <folder>/<name> at target, replacing a link of that
// name left behind. Returns the link's path.
// ESimError with the system's text on failure.
std::string CreatePortLink(const std::string& name, const std::string& target);

// Removes the link when it still points at target (another simulator may have taken the name since).
void RemovePortLink(const std::string& link, const std::string& target);
