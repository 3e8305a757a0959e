// The lock images in the ports directory and the drawer, for the commands that move files.
#pragma once

#include "SoftLockPorts.h"

#include <filesystem>
#include <string>

namespace softlocktool {

// Every command works in the one ports directory; without a home there is none to work in.
std::filesystem::path Ports();

// A plugged-in lock's image, sound; a failure says whether it is missing, damaged or unreadable.
softlock::Image LoadPlugged(const std::filesystem::path& ports, const std::string& name);

// Takes the lock's own lock for an update by the tool, so no driver call sees it half done.
void Hold(softlock::LockGuard& guard, const std::filesystem::path& ports, const std::string& name);

// Whether a directory entry of that path exists, whatever it is.
bool Present(const std::filesystem::path& path);

// The ports directory and the drawer are made on first use; a failure says why not.
void MakeDirectory(const std::filesystem::path& dir);

} // namespace softlocktool
