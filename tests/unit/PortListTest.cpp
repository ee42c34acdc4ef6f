// The port combo box's entries, their order and the selection, built from the values of a port map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/PortList.h"
#include "ports/PortMap.h"

namespace {

using namespace std::string_literals;

struct TValue {
    std::string Name;
    std::string Data;
};

// The serial-port key as the list reads it: values in the system's order, and the key's failure on
// a value whose name (over 255 bytes) or data (over 256 bytes) does not fit the read buffers.
class TValueMap : public TPortMap {
public:
    explicit TValueMap(std::vector<TValue> values) : FValues(std::move(values)) {}
    bool OpenKey() override { return true; }
    void CloseKey() override {}
    uint32_t Opening() const override { return 1; }
    bool EnumValue(uint32_t index, std::string& name, std::string& data) override {
        if (index >= FValues.size()) return false;
        const TValue& v = FValues[index];
        if (v.Name.size() > 255 || v.Data.size() > 256) return false;
        name = v.Name;
        data = v.Data;
        return true;
    }
    bool WaitForChange(uint32_t) override { return false; }

private:
    std::vector<TValue> FValues;
};

const std::string NotConnected = "(not connected)";

struct TListCase {
    const char* Title;
    std::vector<TValue> Values;
    std::string ComPort;
    std::string NotConnectedText;
    std::vector<std::string> Entries;
    int Selection;
};

std::ostream& operator<<(std::ostream& os, const TListCase& c) { return os << c.Title; }

class PortListCase : public testing::TestWithParam<TListCase> {};

TEST_P(PortListCase, EntriesAndSelection) {
    const TListCase& c = GetParam();
    TValueMap map(c.Values);
    const TPortList list = BuildPortList(map, c.ComPort, c.NotConnectedText);
    EXPECT_EQ(list.Entries, c.Entries);
    EXPECT_EQ(list.Selection, c.Selection);
}

const std::string Name255(255, 'n');
const std::string Name256(256, 'n');

INSTANTIATE_TEST_SUITE_P(
    RefreshComList, PortListCase,
    testing::Values(
        TListCase{"saved port absent keeps a not-connected entry, in byte order, selected",
                  {{"\\Device\\Serial0", "COM3"}}, "COM7", NotConnected,
                  {"COM3: \\Device\\Serial0", "COM7: (not connected)"}, 1},
        TListCase{"the not-connected entry in Russian",
                  {{"\\Device\\Serial0", "COM3"}}, "COM7", "(не подключен)",
                  {"COM3: \\Device\\Serial0", "COM7: (не подключен)"}, 1},
        TListCase{"saved port absent and no ports at all",
                  {}, "COM7", NotConnected, {"COM7: (not connected)"}, 0},
        // "COM30: " sorts before "COM3: " because '0' < ':'; a prefix without ": " would pick it
        TListCase{"COM3 is not taken for COM30",
                  {{"\\Device\\Serial1", "COM30"}, {"\\Device\\Serial0", "COM3"}}, "COM3", NotConnected,
                  {"COM30: \\Device\\Serial1", "COM3: \\Device\\Serial0"}, 1},
        TListCase{"two values naming the same port: both listed, the first selected",
                  {{"\\Device\\VCP1", "COM5"}, {"\\Device\\Serial9", "COM5"}}, "COM5", NotConnected,
                  {"COM5: \\Device\\Serial9", "COM5: \\Device\\VCP1"}, 0},
        TListCase{"no saved port selects the first entry and adds none",
                  {{"b", "COM4"}, {"a", "COM1"}}, "", NotConnected, {"COM1: a", "COM4: b"}, 0},
        TListCase{"no ports and no saved port: empty", {}, "", NotConnected, {}, 0},
        TListCase{"byte order: COM10 before COM2, upper case before lower case",
                  {{"a", "COM2"}, {"c", "com1"}, {"b", "COM10"}, {"d", "Com1"}}, "", NotConnected,
                  {"COM10: b", "COM2: a", "Com1: d", "com1: c"}, 0},
        TListCase{"the saved port is matched case-sensitively",
                  {{"a", "COM3"}}, "com3", NotConnected, {"COM3: a", "com3: (not connected)"}, 1},
        TListCase{"a value with an empty name or empty data is skipped",
                  {{"", "COM1"}, {"x", ""}, {"y", "COM2"}}, "COM1", NotConnected,
                  {"COM1: (not connected)", "COM2: y"}, 0},
        TListCase{"the data ends at its first zero byte",
                  {{"usb", "COM4\0junk"s}}, "COM4", NotConnected, {"COM4: usb"}, 0},
        // not skipped: the value's data is not empty, only its text is
        TListCase{"data that begins with a zero byte gives an empty port",
                  {{"odd", "\0COM4"s}}, "", NotConnected, {": odd"}, 0},
        TListCase{"a 255-byte name and 256 bytes of data still fit",
                  {{Name255, "COM9" + std::string(252, '\0')}}, "", NotConnected, {"COM9: " + Name255}, 0},
        TListCase{"a 256-byte name ends the list, keeping what came before",
                  {{"a", "COM1"}, {Name256, "COM2"}, {"c", "COM3"}}, "", NotConnected, {"COM1: a"}, 0},
        TListCase{"257 bytes of data end the list, keeping what came before",
                  {{"a", "COM1"}, {"b", "COM2" + std::string(253, '\0')}, {"c", "COM3"}}, "", NotConnected,
                  {"COM1: a"}, 0},
        TListCase{"a saved port behind the end of the list counts as not connected",
                  {{"a", "COM1"}, {Name256, "COM2"}, {"c", "COM7"}}, "COM7", NotConnected,
                  {"COM1: a", "COM7: (not connected)"}, 1}));

struct TCompareCase {
    std::string A, B;
    int Sign;
};

TEST(OrdinalCompare, BytesAsUnsignedThenLength) {
    const TCompareCase cases[] = {
        {"", "", 0},
        {"COM1", "COM1", 0},
        {"a", "", 1},
        {"COM", "COM1", -1},
        {"COM10", "COM2", -1},
        {"Z", "a", -1},
        {"\xD0\x9F", "z", 1},  // a Cyrillic letter's lead byte is above every ASCII byte
        {"a\0b"s, "a", 1},     // a zero byte is an ordinary byte, not an end
        {"a\0"s, "a\x01", -1},
    };
    for (const auto& c : cases) {
        const int r = OrdinalCompare(c.A, c.B);
        EXPECT_EQ((r > 0) - (r < 0), c.Sign) << "'" << c.A << "' vs '" << c.B << "'";
        const int back = OrdinalCompare(c.B, c.A);
        EXPECT_EQ((back > 0) - (back < 0), -c.Sign) << "'" << c.B << "' vs '" << c.A << "'";
    }
}

TEST(OrdinalInsertIndex, BeforeTheFirstEntryNotLess) {
    const std::vector<std::string> entries = {"A", "B", "B", "C"};
    EXPECT_EQ(OrdinalInsertIndex(entries, "B"), 1u);  // before an equal entry
    EXPECT_EQ(OrdinalInsertIndex(entries, "0"), 0u);
    EXPECT_EQ(OrdinalInsertIndex(entries, "BB"), 3u);
    EXPECT_EQ(OrdinalInsertIndex(entries, "D"), 4u);  // appended
    EXPECT_EQ(OrdinalInsertIndex({}, "A"), 0u);
}

// Each entry carries its port as data: a port whose own name holds ": " (a virtual port in a folder
// named so) is selected and handed on whole, never cut at the first ": " of the entry's text.
TEST(PortListPorts, EveryEntryCarriesItsWholePort) {
    TValueMap map({{"FT232R: rev 2", "/dev/ttyUSB0"}, {"x", "/tmp/a: a"}, {"z", "/tmp/a"}});
    const TPortList list = BuildPortList(map, "/tmp/a", NotConnected);
    EXPECT_EQ(list.Entries, (std::vector<std::string>{"/dev/ttyUSB0: FT232R: rev 2", "/tmp/a: a: x", "/tmp/a: z"}));
    EXPECT_EQ(list.Ports, (std::vector<std::string>{"/dev/ttyUSB0", "/tmp/a: a", "/tmp/a"}));
    EXPECT_EQ(list.Selection, 2);  // not "/tmp/a: a: x", whose text also begins with "/tmp/a: "

    const TPortList absent = BuildPortList(map, "COM7: x", NotConnected);
    ASSERT_EQ(absent.Entries.size(), absent.Ports.size());
    EXPECT_EQ(absent.Entries[absent.Selection], "COM7: x: (not connected)");
    EXPECT_EQ(absent.Ports[absent.Selection], "COM7: x");
}

}  // namespace
