// The port list's entries in byte order, the "(not connected)" entry and the selection.
#include "ports/PortList.h"

#include <algorithm>
#include <cstring>

#include "ports/AutoPort.h"
#include "ports/PortMap.h"

int OrdinalCompare(const std::string& a, const std::string& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

size_t OrdinalInsertIndex(const std::vector<std::string>& entries, const std::string& text) {
    // a linear scan, as the list is a handful of ports; it stops before an equal entry
    for (size_t i = 0; i < entries.size(); ++i)
        if (OrdinalCompare(entries[i], text) >= 0) return i;
    return entries.size();
}

namespace {

void InsertOrdered(TPortList& list, const std::string& port, const std::string& description) {
    const std::string text = port + ": " + description;
    const auto at = static_cast<std::ptrdiff_t>(OrdinalInsertIndex(list.Entries, text));
    list.Entries.insert(list.Entries.begin() + at, text);
    list.Ports.insert(list.Ports.begin() + at, port);
    list.Descriptions.insert(list.Descriptions.begin() + at, description);
}

}  // namespace

TPortList BuildPortList(TPortMap& map, const std::string& comPort, const std::string& notConnectedText) {
    TPortList list;
    bool found = comPort.empty();
    std::string name, data;
    // the first value the map cannot give (the end, a value too long for the buffers, any error)
    // ends the list; the entries read so far stay
    for (uint32_t index = 0; map.EnumValue(index, name, data); ++index) {
        if (name.empty() || data.empty()) continue;
        // the data is a zero-terminated text within the returned length
        const std::string port = data.substr(0, data.find('\0'));
        if (!found && port == comPort) found = true;
        InsertOrdered(list, port, name);
    }
    // a saved port that is gone keeps an entry, so it stays selected and selectable
    if (!found) {
        const std::string text = comPort + ": " + notConnectedText;
        list.Absent = static_cast<int>(OrdinalInsertIndex(list.Entries, text));
        InsertOrdered(list, comPort, notConnectedText);
    }

    if (!comPort.empty()) {
        // the port itself, not a prefix of the text: COM3 never picks COM30, nor a port whose name holds ": "
        for (size_t i = 0; i < list.Ports.size(); ++i) {
            if (list.Ports[i] == comPort) {
                list.Selection = static_cast<int>(i);
                break;
            }
        }
    }
    return list;
}


std::vector<std::string> TPortList::PresentPorts() const {
    std::vector<std::string> ports;
    for (size_t i = 0; i < Ports.size(); ++i)
        if (static_cast<int>(i) != Absent) ports.push_back(Ports[i]);
    return ports;
}

std::vector<std::string> TPortList::CandidatePorts() const {
    std::vector<std::string> ports;
    for (size_t i = 0; i < Ports.size(); ++i)
        if (static_cast<int>(i) != Absent && IsAutoPortCandidate(Ports[i], Descriptions[i])) ports.push_back(Ports[i]);
    return ports;
}
