// The Windows port map: the registry key where serial drivers enter their ports.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "ports/PortMap.h"

namespace {

class TRegistryPortMap : public TPortMap {
public:
    ~TRegistryPortMap() override { CloseKey(); }

    bool OpenKey() override {
        CloseKey();
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return false;
        std::lock_guard lock(FLock);
        FKey = key;
        // the system may give a reopened key the same handle value; the count tells openings apart
        if (++FCount == 0) ++FCount;
        FOpening = FCount;
        return true;
    }

    void CloseKey() override {
        HKEY key = nullptr;
        {
            std::lock_guard lock(FLock);
            key = FKey;
            FKey = nullptr;
            FOpening = 0;
        }
        // closing the key ends a watcher's wait on it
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
        {
            std::lock_guard lock(FLock);
            if (FOpening.load() != opening || FKey == nullptr) return false;
            key = FKey;
        }
        if (RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, nullptr,
                                    FALSE) != ERROR_SUCCESS)
            return false;
        // a refresh that closed (and perhaps reopened) the key meanwhile has its own watcher
        return FOpening.load() == opening;
    }

private:
    std::mutex FLock;  // FKey and FCount: the refreshing thread against a waiting watcher
    HKEY FKey = nullptr;
    uint32_t FCount = 0;
    std::atomic<uint32_t> FOpening{0};
};

}  // namespace

std::unique_ptr<TPortMap> CreateSystemPortMap() { return std::make_unique<TRegistryPortMap>(); }

// Windows has no folder of virtual ports: a virtual serial driver enters its ports in the key.
std::string VirtualPortFolder() { return {}; }
