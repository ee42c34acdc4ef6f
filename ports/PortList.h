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
    int Selection = 0;                 // index to select when Entries is not empty
};

// Reads the values of the open map ("port: device" entries, skipping empty names or data), adds
// "comPort: <notConnected>" when comPort is set and named by no value, and picks the first entry
// that begins with "comPort: " (else 0).
TPortList BuildPortList(TPortMap& map, const std::string& comPort, const std::string& notConnectedText);

// The port of a combo entry: the text before the first ": ", when at least one character precedes it.
bool PortFromEntry(const std::string& entry, std::string& port);
