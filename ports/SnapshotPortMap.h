#pragma once
// The common part of the port maps that read their ports at OpenKey into a snapshot and learn of
// changes through a folder watch made for that opening (the folder map and the Linux map).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ports/FolderWatch.h"
#include "ports/PortMap.h"

// One opening: its values and the watch that reports changes after it was made. Held by
// shared_ptr, so a waiter keeps it alive while CloseKey drops the map's reference.
struct TPortMapOpening {
    uint32_t Id = 0;
    std::vector<std::pair<std::string, std::string>> Values;  // name, data
    std::unique_ptr<TFolderWatch> Watch;                      // null: changes cannot be followed
};

class TSnapshotPortMap : public TPortMap {
public:
    ~TSnapshotPortMap() override { CloseKey(); }
    bool OpenKey() override;
    void CloseKey() override;
    uint32_t Opening() const override { return FOpening.load(); }
    bool EnumValue(uint32_t index, std::string& name, std::string& data) override;
    bool WaitForChange(uint32_t opening) override;

    // the longest value name and data that the system's map can hand out
    static constexpr size_t MaxNameLength = 255;
    static constexpr size_t MaxDataLength = 256;

protected:
    // Fills the opening: the watch first, then the values, so that a change while reading is
    // reported rather than lost. False when the map cannot be opened.
    virtual bool Snapshot(TPortMapOpening& opening) = 0;

private:
    std::mutex FLock;  // FCurrent and FLastId: the refreshing thread against a waiting watcher
    std::shared_ptr<TPortMapOpening> FCurrent;
    uint32_t FLastId = 0;
    std::atomic<uint32_t> FOpening{0};
};
