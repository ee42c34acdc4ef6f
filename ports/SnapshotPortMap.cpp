// The port maps that read their ports into a snapshot at OpenKey and learn of changes by watching.
#include "ports/SnapshotPortMap.h"

bool TSnapshotPortMap::OpenKey() {
    CloseKey();
    auto opening = std::make_shared<TPortMapOpening>();
    if (!Snapshot(*opening)) return false;
    std::lock_guard lock(FLock);
    // 0 means closed, so the count skips it when it wraps
    if (++FLastId == 0) ++FLastId;
    opening->Id = FLastId;
    FCurrent = std::move(opening);
    FOpening = FLastId;
    return true;
}

void TSnapshotPortMap::CloseKey() {
    std::shared_ptr<TPortMapOpening> closed;
    {
        std::lock_guard lock(FLock);
        closed = std::move(FCurrent);
        FCurrent.reset();
        FOpening = 0;
    }
    if (closed && closed->Watch) closed->Watch->Wake();
}

bool TSnapshotPortMap::EnumValue(uint32_t index, std::string& name, std::string& data) {
    std::shared_ptr<TPortMapOpening> current;
    {
        std::lock_guard lock(FLock);
        current = FCurrent;
    }
    if (!current || index >= current->Values.size()) return false;
    const auto& [n, d] = current->Values[index];
    // the system's map fails on a value that does not fit its buffers, and that ends the list
    if (n.size() > MaxNameLength || d.size() > MaxDataLength) return false;
    name = n;
    data = d;
    return true;
}

bool TSnapshotPortMap::WaitForChange(uint32_t opening) {
    std::shared_ptr<TPortMapOpening> current;
    {
        std::lock_guard lock(FLock);
        if (!FCurrent || FCurrent->Id != opening) return false;
        current = FCurrent;
    }
    if (!current->Watch) return false;
    const bool changed = current->Watch->Wait();
    return changed && FOpening.load() == opening;
}
