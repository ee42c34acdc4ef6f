// Watching folders for entries added, removed or rewritten, with the system's change notifications.
#include "ports/FolderWatch.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// Change notification handles name no entries, so every change in a watched folder counts.
class TNotificationWatch : public TFolderWatch {
public:
    explicit TNotificationWatch(HANDLE wake) : FWake(wake) {}
    ~TNotificationWatch() override {
        for (HANDLE h : FChanges) FindCloseChangeNotification(h);
        CloseHandle(FWake);
    }

    bool Add(const std::string& folder, TNameFilter, bool contents) override {
        DWORD filter = FILE_NOTIFY_CHANGE_FILE_NAME;
        if (contents) filter |= FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
        std::lock_guard lock(FLock);
        // one wait takes at most MAXIMUM_WAIT_OBJECTS handles, the wake event among them
        if (FChanges.size() + 1 >= MAXIMUM_WAIT_OBJECTS) return false;
        const HANDLE h = FindFirstChangeNotificationW(Wide(folder).c_str(), FALSE, filter);
        if (h == INVALID_HANDLE_VALUE) return false;
        FChanges.push_back(h);
        return true;
    }

    bool Wait() override {
        std::vector<HANDLE> handles;
        {
            std::lock_guard lock(FLock);
            handles.push_back(FWake);
            handles.insert(handles.end(), FChanges.begin(), FChanges.end());
        }
        if (FWoken.load()) return false;
        if (FChanged.load()) return true;
        if (handles.size() == 1) return false;
        const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
        // the wake event is manual-reset and listed first, so it wins over a change at the same time
        if (r == WAIT_OBJECT_0 || FWoken.load()) return false;
        if (r > WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + handles.size()) {
            FChanged = true;
            return true;
        }
        return false;
    }

    void Wake() override {
        FWoken = true;
        SetEvent(FWake);
    }

    void MarkChanged() override { FChanged = true; }

private:
    HANDLE FWake;
    std::mutex FLock;
    std::vector<HANDLE> FChanges;
    std::atomic<bool> FChanged{false};
    std::atomic<bool> FWoken{false};
};

}  // namespace

std::unique_ptr<TFolderWatch> CreateFolderWatch() {
    const HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (wake == nullptr) return nullptr;
    return std::make_unique<TNotificationWatch>(wake);
}
