#pragma once
// The entries of the port combo box and the selection, built from a port map.
#include <string>
#include <vector>

class TPortMap;

// Index at which text goes so that the list stays in ascending byte order (before an equal entry).
size_t OrdinalInsertIndex(const std::vector<std::string>& entries, const std::string& text);
// Byte-wise unsigned comparison; on a common prefix the shorter text is the lesser.
int OrdinalCompare(const std::string& a, const std::string& b);

struct TPortList {
    std::vector<std::string> Entries;  // "port: device", in byte order
    std::vector<std::string> Ports;    // the port of each entry, as data: never split out of the text
    std::vector<std::string> Descriptions;  // the device of each entry (the "(not connected)" text for an absent one)
    int Selection = 0;                 // index to select when Entries is not empty
    int Absent = -1;                   // index of the saved port's "(not connected)" entry; -1: none
    std::vector<std::string> PresentPorts() const;  // the ports of the entries but the absent one
    // the present ports that the automatic choice would consider: adapters and virtual ports (ports/AutoPort.h)
    std::vector<std::string> CandidatePorts() const;
};

// Reads the values of the open map ("port: device" entries, skipping empty names or data), adds
// "comPort: <notConnected>" when comPort is set and named by no value, and picks the first entry
// whose port is comPort (else 0).
TPortList BuildPortList(TPortMap& map, const std::string& comPort, const std::string& notConnectedText);

