#pragma once
// An ini file with the rules of the original runtime's ini class: sections in square brackets,
// key=value lines, section and key names compared without regard to letter case, values as plain
// text. Everything the program does not write (other sections, keys, comments, blank lines, the
// line-end style, a UTF-8 byte-order mark) is kept byte for byte.
#include <memory>
#include <string>

class TIniFile {
public:
    // Reads the file when it exists; a missing file reads as empty. A file that exists but cannot
    // be read raises EInOutError with the system's text.
    explicit TIniFile(std::string fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // a missing key, or text that is not a valid decimal integer, gives def
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    // A line break in a name or value, "=" in a key, "[" or "]" in a section or an empty name would
    // break the file's layout: EInOutError, and nothing changes. Blanks around a value are not kept.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);

    // Writes stay in memory until this: it writes the file when anything was written, as a temporary
    // file in the same folder and then a rename, so a crash or a full disk never leaves half a file;
    // missing parent folders are created. Raises EInOutError with the system's text, and the old
    // file stays as it was.
    void UpdateFile();

private:
    struct TImpl;
    std::string FFileName;
    std::unique_ptr<TImpl> FImpl;
};
