// The folders are floors: a source includes the project's headers only from its own folder or from a
// floor below, never from above and never from a neighbour on its own floor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// the floors, bottom up
const std::map<std::string, int> Floors = {
    {"texts", 1},  {"platform", 2}, {"protocol", 3}, {"comport", 3}, {"device", 4}, {"ports", 4},
    {"firmware", 5}, {"records", 6}, {"form", 7},    {"app", 8},     {"win", 8},    {"cli", 8},
};

struct TInclude {
    std::string From;  // the including file, relative to the source folder
    std::string Header;
};

// every "folder/header" include of the sources in the floors' folders
std::vector<TInclude> ProjectIncludes(const fs::path& root)
{
    static const std::regex include(R"(^\s*#\s*include\s*"([a-z]+)/[^"]+")");
    std::vector<TInclude> found;
    for (const auto& [folder, floor] : Floors) {
        if (!fs::exists(root / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
                continue;
            std::ifstream in(entry.path());
            std::string line;
            std::smatch m;
            while (std::getline(in, line))
                if (std::regex_search(line, m, include))
                    found.push_back({fs::relative(entry.path(), root).generic_string(), line});
        }
    }
    return found;
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.find('/'));
}

// the folder of an include line's header, "" for a system header
std::string IncludedFolder(const std::string& line)
{
    static const std::regex include(R"(#\s*include\s*"([a-z]+)/)");
    std::smatch m;
    return std::regex_search(line, m, include) ? m[1].str() : "";
}

// what is wrong with one include, or ""
std::string Judge(const std::string& from, const std::string& header)
{
    const std::string own = FolderOf(from);
    const std::string other = IncludedFolder(header);
    const auto ownFloor = Floors.find(own), otherFloor = Floors.find(other);
    if (other.empty() || other == own || otherFloor == Floors.end())
        return {};
    if (otherFloor->second > ownFloor->second)
        return from + " includes " + other + "/ from the floor above: " + header;
    if (otherFloor->second == ownFloor->second)
        return from + " includes its neighbour " + other + "/ on its own floor: " + header;
    return {};
}

TEST(IncludeFloors, TheRuleCatchesAnIncludeUpwardsOrSideways)
{
    struct TCase {
        const char* From;
        const char* Header;
        bool Wrong;
    } cases[] = {
        {"device/ClockDevice.cpp", "#include \"comport/ComPort.h\"", false},
        {"cli/Options.cpp", "#include \"records/Record.h\"", false},
        {"records/Record.h", "#include \"records/Report.h\"", false},
        {"device/ClockDevice.h", "#include <string>", false},
        {"records/Record.cpp", "#include \"cli/Zelctl.h\"", true},
        {"platform/Json.cpp", "#include  \"device/Link.h\"", true},
        {"cli/Zelctl.cpp", "#include \"win/WinForm.h\"", true},
        {"comport/ComPort.cpp", "#include \"protocol/Codec.h\"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!Judge(c.From, c.Header).empty(), c.Wrong) << c.From << ": " << c.Header;
    }
}

TEST(IncludeFloors, NoFolderIncludesFromAboveOrFromItsNeighbour)
{
    const std::vector<TInclude> includes = ProjectIncludes(ZEL_SOURCE_DIR);
    ASSERT_GT(includes.size(), 100u) << "the sources were not found under " ZEL_SOURCE_DIR;
    for (const TInclude& i : includes) {
        const std::string wrong = Judge(i.From, i.Header);
        EXPECT_EQ(wrong, "");
    }
}

}  // namespace
