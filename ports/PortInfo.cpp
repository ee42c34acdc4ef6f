// Picking ports by their adapter's serial number, and reading the USB ids out of a Windows device id.
#include "ports/PortInfo.h"

#include <cctype>

namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

bool StartsIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && SameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::vector<std::string> Split(const std::string& text, const std::string& separators) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (separators.find(c) != std::string::npos)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// "VID_0403" -> "0403" for the tag "VID_"; empty unless exactly 4 hex digits follow
std::string HexId(const std::string& token, const std::string& tag) {
    if (token.size() != tag.size() + 4 || !StartsIgnoringCase(token, tag)) return {};
    std::string digits = token.substr(tag.size());
    for (char& c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return digits;
}

}  // namespace

std::vector<std::string> PortsWithSerial(const std::vector<TPortInfo>& ports, const std::string& serial) {
    std::vector<std::string> found;
    if (serial.empty()) return found;
    for (const TPortInfo& p : ports)
        if (p.Usb && SameIgnoringCase(p.Serial, serial)) found.push_back(p.Port);
    return found;
}

bool ParseUsbDeviceId(const std::string& id, TUsbDeviceId& out) {
    out = TUsbDeviceId();
    const std::vector<std::string> levels = Split(id, "\\");
    if (levels.size() < 2) return false;
    const bool usb = SameIgnoringCase(levels[0], "USB");
    const bool ftdi = SameIgnoringCase(levels[0], "FTDIBUS");
    // USB joins the tokens with '&'; the FTDI bus driver's ports join them with '+', the serial third
    const std::vector<std::string> tokens = Split(levels[1], "&+");
    bool interface = false;
    for (const std::string& token : tokens) {
        if (const std::string vid = HexId(token, "VID_"); !vid.empty()) out.Vid = vid;
        if (const std::string pid = HexId(token, "PID_"); !pid.empty()) out.Pid = pid;
        if (StartsIgnoringCase(token, "MI_")) interface = true;
    }
    if (out.Vid.empty() || out.Pid.empty()) {
        out = TUsbDeviceId();
        return false;
    }
    out.Device = usb && !interface;
    // Windows makes an instance id of its own, with '&' in it, for a device that reports no serial number
    if (out.Device && levels.size() == 3 && levels[2].find('&') == std::string::npos) out.Serial = levels[2];
    // the FTDI driver appends the chip's channel letter (A on a single-channel chip) to the serial number
    const std::vector<std::string> ftdiParts = Split(levels[1], "+");
    if (ftdi && ftdiParts.size() == 3 && ftdiParts[2].size() >= 2 && ftdiParts[2].find('&') == std::string::npos &&
        std::isupper(static_cast<unsigned char>(ftdiParts[2].back())))
        out.Serial = ftdiParts[2].substr(0, ftdiParts[2].size() - 1);
    return true;
}
