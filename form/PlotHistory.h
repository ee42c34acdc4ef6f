#pragma once
// A device's history drawn from its records: the deviation from the PC clock found at each time read
// and synchronisation, the correction values written, and the rates measured with their
// uncertainties, over calendar time. A device is the USB adapter it was set up through (by its serial
// number) or, for a port with no such adapter, the port.
#include <string>
#include <vector>

#include "form/Plot.h"
#include "records/RecordQuery.h"

struct THistoryDevice {
    std::string Name;  // "usb:SERIAL" or the port
    std::vector<TStoredRecord> Records;  // in the file's order
};

// The devices among the records, in the order each first appears; records that name neither an
// adapter's serial number nor a port belong to none.
std::vector<THistoryDevice> HistoryDevices(const std::vector<TStoredRecord>& records);

// the history of one device in a language
TPlot HistoryPlot(const THistoryDevice& device, const std::string& lang);

// a name for a file of the device's picture: letters, digits, '.', '-' and '_' kept, the rest '_'
std::string HistoryFileName(const std::string& deviceName);
