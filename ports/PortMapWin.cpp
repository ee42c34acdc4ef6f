// The Windows port map: the registry key where serial drivers enter their ports.
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "ports/PortMap.h"

namespace {

// The two events of one opening: the key's change notice, asked for when the key is opened, and the
// end of the opening, set by CloseKey. Shared with a waiting watcher, so they outlive its wait.
struct TOpeningEvents {
    HANDLE Changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE Closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    TOpeningEvents() = default;
    TOpeningEvents(const TOpeningEvents&) = delete;
    TOpeningEvents& operator=(const TOpeningEvents&) = delete;
    ~TOpeningEvents()
    {
        if (Changed != nullptr) CloseHandle(Changed);
        if (Closed != nullptr) CloseHandle(Closed);
    }
};

constexpr DWORD ChangeFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;

class TRegistryPortMap : public TPortMap {
public:
    ~TRegistryPortMap() override { CloseKey(); }

    bool OpenKey() override {
        CloseKey();
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return false;
        // The change notice is asked for now, before the list is read: a notice asked for only when the
        // watcher begins to wait would miss a port plugged in or out meanwhile, and the list would keep it
        // wrong until the next change. Without it, the watcher asks when it waits, as before.
        auto events = std::make_shared<TOpeningEvents>();
        if (events->Changed == nullptr || events->Closed == nullptr
            || RegNotifyChangeKeyValue(key, FALSE, ChangeFilter, events->Changed, TRUE) != ERROR_SUCCESS)
            events.reset();
        std::lock_guard lock(FLock);
        FKey = key;
        FEvents = std::move(events);
        // the system may give a reopened key the same handle value; the count tells openings apart
        if (++FCount == 0) ++FCount;
        FOpening = FCount;
        return true;
    }

    void CloseKey() override {
        HKEY key = nullptr;
        std::shared_ptr<TOpeningEvents> events;
        {
            std::lock_guard lock(FLock);
            key = FKey;
            FKey = nullptr;
            events = std::move(FEvents);
            FOpening = 0;
        }
        // ends a watcher's wait on this opening: its own event, and closing the key for a synchronous wait
        if (events) SetEvent(events->Closed);
        if (key != nullptr) RegCloseKey(key);
    }

    uint32_t Opening() const override { return FOpening.load(); }

    bool EnumValue(uint32_t index, std::string& name, std::string& data) override {
        if (FKey == nullptr) return false;
        char nameBuf[256];
        BYTE dataBuf[256];
        DWORD nameLength = sizeof nameBuf;  // characters, the terminating zero included
        DWORD dataLength = sizeof dataBuf;
        DWORD type = 0;  // received and not looked at
        if (RegEnumValueA(FKey, index, nameBuf, &nameLength, nullptr, &type, dataBuf, &dataLength) !=
            ERROR_SUCCESS)
            return false;
        // raw: the port list cuts the data at its first zero and skips empty names or data
        name.assign(nameBuf, nameLength);
        data.assign(reinterpret_cast<const char*>(dataBuf), dataLength);
        return true;
    }

    bool WaitForChange(uint32_t opening) override {
        HKEY key = nullptr;
        std::shared_ptr<TOpeningEvents> events;
        {
            std::lock_guard lock(FLock);
            if (FOpening.load() != opening || FKey == nullptr) return false;
            key = FKey;
            events = FEvents;
        }
        if (events) {
            // the end of the opening first: a refresh that closed it has its own watcher
            const HANDLE both[2] = {events->Closed, events->Changed};
            if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return false;
        } else if (RegNotifyChangeKeyValue(key, FALSE, ChangeFilter, nullptr, FALSE) != ERROR_SUCCESS) {
            return false;
        }
        // a refresh that closed (and perhaps reopened) the key meanwhile has its own watcher
        return FOpening.load() == opening;
    }

private:
    std::mutex FLock;  // FKey, FEvents and FCount: the refreshing thread against a waiting watcher
    HKEY FKey = nullptr;
    std::shared_ptr<TOpeningEvents> FEvents;  // null when the notice could not be asked for at the open
    uint32_t FCount = 0;
    std::atomic<uint32_t> FOpening{0};
};

}  // namespace

std::unique_ptr<TPortMap> CreateSystemPortMap() { return std::make_unique<TRegistryPortMap>(); }

// Windows has no folder of virtual ports: a virtual serial driver enters its ports in the key.
std::string VirtualPortFolder() { return {}; }
