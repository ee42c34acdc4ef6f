#pragma once
// An ini file with the rules of the original runtime's ini class: sections in square brackets
// (anything after the "]" is a comment), key=value lines, section and key names compared without
// regard to letter case, values as plain text, one pair of double quotes around a value taken off.
// Lines may end in CR LF, LF or CR alone. A file that begins with a UTF-16 byte-order mark (either
// byte order) is UTF-16, otherwise UTF-8 (with or without a byte-order mark); texts in and out are
// UTF-8 either way. Everything the program does not write (other sections, keys, comments, blank
// lines, the line-end style, the encoding and byte-order mark) is kept byte for byte.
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
    // break the file's layout: EInOutError, and nothing changes. A value that would not read back as
    // itself (blanks at an end, or a double quote at both ends) is written inside double quotes.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);

    // Writes stay in memory until this: it writes the file when anything was written, as a temporary
    // file in the same folder and then a rename, so a crash or a full disk never leaves half a file
    // (and a temporary file that a killed save left there is removed); missing parent folders are
    // created. New lines take the line end of the file's first line (CR LF in a new file). Raises EInOutError with the system's text, and the old
    // file stays as it was.
    void UpdateFile();

private:
    struct TImpl;
    std::string FFileName;
    std::unique_ptr<TImpl> FImpl;
};
