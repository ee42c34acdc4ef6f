#pragma once
// Watches folders for entries being added, removed or rewritten, from the moment a folder is added,
// so that a port map can tell its watcher that the port set may have changed. One backend per OS:
// inotify (FolderWatchLinux.cpp), change notification handles (FolderWatchWin.cpp).
#include <functional>
#include <memory>
#include <string>

// Whether a change to the entry with this name counts; an empty filter counts every entry.
using TNameFilter = std::function<bool(const std::string& name)>;

class TFolderWatch {
public:
    virtual ~TFolderWatch() = default;

    // Starts watching folder: entries created, deleted or renamed, and with contents also files
    // written. The filter is applied where the system names the entry (not on Windows, where every
    // change counts). False when the folder cannot be watched.
    virtual bool Add(const std::string& folder, TNameFilter filter, bool contents) = 0;
    // Blocks until a change that counts (true; it stays reported for later calls), or until Wake
    // or a failure (false). Changes since Add count, also those before the call.
    virtual bool Wait() = 0;
    // Ends every Wait, pending or future, with false. Safe from any thread.
    virtual void Wake() = 0;
    // Reports a change that the owner noticed itself.
    virtual void MarkChanged() = 0;
};

// Null when the system cannot give a watch (out of handles, no notification facility).
std::unique_ptr<TFolderWatch> CreateFolderWatch();
