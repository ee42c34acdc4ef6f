// A folder standing in for the system's port map: each regular file is a value, its name the value
// name and its contents the value data. Tests change the folder to plug and unplug ports.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "ports/PortMap.h"
#include "ports/SnapshotPortMap.h"

namespace fs = std::filesystem;

namespace {

// our texts are UTF-8; a path built from a narrow string would take the ANSI code page on Windows
fs::path Utf8Path(const std::string& s) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

std::string Utf8Name(const fs::path& p) {
    const std::u8string s = p.filename().u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// Reads one byte past the limit at most: enough to tell that the value would not fit.
bool ReadLimited(const fs::path& file, std::string& data) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    data.resize(TSnapshotPortMap::MaxDataLength + 1);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    return !in.bad();
}

class TDirPortMap : public TSnapshotPortMap {
public:
    explicit TDirPortMap(const std::string& folder) : FFolder(Utf8Path(folder)), FFolderText(folder) {}

protected:
    bool Snapshot(TPortMapOpening& opening) override {
        std::error_code ec;
        if (!fs::is_directory(FFolder, ec)) return false;
        opening.Watch = CreateFolderWatch();
        if (opening.Watch && !opening.Watch->Add(FFolderText, {}, true)) opening.Watch.reset();

        fs::directory_iterator it(FFolder, ec), end;
        if (ec) return false;
        for (; it != end; it.increment(ec)) {
            if (ec) return false;
            if (!it->is_regular_file(ec)) continue;
            std::string data;
            // a file removed while the folder is read is simply not there
            if (!ReadLimited(it->path(), data)) continue;
            opening.Values.emplace_back(Utf8Name(it->path()), std::move(data));
        }
        if (ec) return false;
        // the system gives its values in no particular order; a stable one makes tests repeatable
        std::sort(opening.Values.begin(), opening.Values.end());
        return true;
    }

private:
    fs::path FFolder;
    std::string FFolderText;  // UTF-8, for the watch
};

}  // namespace

std::unique_ptr<TPortMap> CreateDirPortMap(const std::string& folder) {
    return std::make_unique<TDirPortMap>(folder);
}
