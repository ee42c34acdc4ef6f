// The ini file: sections, keys and values read and written as the settings keep them.
#include "platform/IniFile.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "platform/Utf8.h"

namespace {

constexpr const char* Utf8Bom = "\xEF\xBB\xBF";
constexpr const char* Blanks = " \t\r\v\f";

// how the file's bytes hold its text; a UTF-16 file is recognised by its byte-order mark
enum class TEncoding { Utf8, Utf16Le, Utf16Be };

// one line of the file as it stands, with its own line end ("" for a last line without one)
struct TLine {
    std::string Text;
    std::string Eol;
};

// where the value of a key line lies, so a write replaces that part alone
struct TKeyLine {
    std::string Key;
    size_t ValueBegin;
    size_t ValueEnd;
};

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(Blanks);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(Blanks) - b + 1);
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// "[name]" (blanks allowed around and inside the brackets) gives the name
std::optional<std::string> SectionOf(const std::string& text)
{
    const size_t open = text.find_first_not_of(Blanks);
    if (open == std::string::npos || text[open] != '[')
        return std::nullopt;
    const size_t close = text.find(']', open + 1);
    if (close == std::string::npos)
        return std::nullopt;
    return Trim(text.substr(open + 1, close - open - 1));
}

// "key = value"; comment lines (";" or "#") and lines without "=" are no keys
std::optional<TKeyLine> KeyOf(const std::string& text)
{
    const size_t first = text.find_first_not_of(Blanks);
    if (first == std::string::npos || text[first] == ';' || text[first] == '#' || text[first] == '[')
        return std::nullopt;
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    TKeyLine k{Trim(text.substr(0, eq)), 0, 0};
    if (k.Key.empty())
        return std::nullopt;
    k.ValueBegin = text.find_first_not_of(Blanks, eq + 1);
    if (k.ValueBegin == std::string::npos) {
        // nothing after "=": an empty value written right after the "=", blanks kept behind it
        k.ValueBegin = k.ValueEnd = eq + 1;
    } else {
        k.ValueEnd = text.find_last_not_of(Blanks) + 1;
    }
    return k;
}

// the UTF-16 text of bytes[from..] as UTF-8; an odd last byte is no character and goes to tail
std::string Utf16BytesToUtf8(const std::string& bytes, size_t from, bool bigEndian, std::string& tail)
{
    const size_t units = (bytes.size() - from) / 2;
    tail = bytes.substr(from + units * 2);
    std::u16string text(units, u'\0');
    for (size_t i = 0; i < units; ++i) {
        const auto a = static_cast<unsigned char>(bytes[from + 2 * i]);
        const auto b = static_cast<unsigned char>(bytes[from + 2 * i + 1]);
        text[i] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return Utf16ToUtf8(text);
}

// the UTF-8 text as UTF-16 bytes in the file's byte order
std::string Utf8ToUtf16Bytes(const std::string& text, bool bigEndian)
{
    std::string out;
    const std::u16string units = Utf8ToUtf16(text);
    out.reserve(units.size() * 2);
    for (const char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// A value reads without one pair of double quotes around it, as in the original runtime, so a value
// that begins and ends with one, or has blanks at an end (which reading drops), is written in quotes.
std::string Unquoted(std::string value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

std::string Quoted(const std::string& value)
{
    const bool blankAtEnd = !value.empty() && (std::string(Blanks).find(value.front()) != std::string::npos ||
                                              std::string(Blanks).find(value.back()) != std::string::npos);
    if (blankAtEnd || Unquoted(value) != value)
        return '"' + value + '"';
    return value;
}

[[noreturn]] void RaiseBadEntry(const std::string& fileName, const std::string& section, const std::string& key,
                                const char* why)
{
    throw EInOutError("Cannot write [" + section + "] " + key + " to \"" + fileName + "\": " + why);
}

}  // namespace

struct TIniFile::TImpl {
    TEncoding Encoding = TEncoding::Utf8;
    std::string Bom;             // kept when the file began with one (in the file's encoding)
    std::string Tail;            // an odd last byte of a UTF-16 file, kept as it was
    std::vector<TLine> Lines;
    std::string NewEol = "\r\n"; // the file's own style for added lines; CRLF for a new file
    bool Modified = false;

    // the header line of the first section of that name
    std::optional<size_t> FindSection(const std::string& name) const
    {
        for (size_t i = 0; i < Lines.size(); ++i)
            if (auto s = SectionOf(Lines[i].Text); s && SameName(*s, name))
                return i;
        return std::nullopt;
    }

    // one past the last line of the section whose header is at header
    size_t SectionEnd(size_t header) const
    {
        size_t i = header + 1;
        while (i < Lines.size() && !SectionOf(Lines[i].Text))
            ++i;
        return i;
    }

    // the first line of that key within the section, and where its value lies
    std::optional<std::pair<size_t, TKeyLine>> FindKey(const std::string& section, const std::string& key) const
    {
        const auto header = FindSection(section);
        if (!header)
            return std::nullopt;
        for (size_t i = *header + 1, end = SectionEnd(*header); i < end; ++i)
            if (auto k = KeyOf(Lines[i].Text); k && SameName(k->Key, key))
                return std::make_pair(i, *k);
        return std::nullopt;
    }

    void Insert(size_t at, std::string text)
    {
        // a last line without a line end gets one before anything goes after it
        if (at == Lines.size() && !Lines.empty() && Lines.back().Eol.empty())
            Lines.back().Eol = NewEol;
        Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(at), TLine{std::move(text), NewEol});
    }
};

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)), FImpl(std::make_unique<TImpl>())
{
    std::string data;
    if (!ReadWholeFile(FFileName, data))
        return;
    // a UTF-16 file (as Windows editors save "Unicode") is read as UTF-8 and written back as UTF-16
    std::string text;
    if (data.compare(0, 2, "\xFF\xFE") == 0 || data.compare(0, 2, "\xFE\xFF") == 0) {
        const bool bigEndian = data[0] == '\xFE';
        FImpl->Encoding = bigEndian ? TEncoding::Utf16Be : TEncoding::Utf16Le;
        FImpl->Bom = data.substr(0, 2);
        text = Utf16BytesToUtf8(data, 2, bigEndian, FImpl->Tail);
    } else if (data.compare(0, 3, Utf8Bom) == 0) {
        FImpl->Bom = Utf8Bom;
        text = data.substr(3);
    } else {
        text = std::move(data);
    }
    // lines end in CR LF, LF or a lone CR (the old Mac style), as the original runtime reads them
    bool styleKnown = false;
    for (size_t pos = 0; pos < text.size();) {
        const size_t brk = text.find_first_of("\r\n", pos);
        if (brk == std::string::npos) {
            FImpl->Lines.push_back({text.substr(pos), ""});
            break;
        }
        const bool crlf = text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n';
        FImpl->Lines.push_back({text.substr(pos, brk - pos), crlf ? "\r\n" : std::string(1, text[brk])});
        if (!styleKnown) {
            FImpl->NewEol = FImpl->Lines.back().Eol;
            styleKnown = true;
        }
        pos = brk + (crlf ? 2 : 1);
    }
}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const
{
    const auto found = FImpl->FindKey(Trim(section), Trim(key));
    if (!found)
        return def;
    const auto& [line, k] = *found;
    return Unquoted(FImpl->Lines[line].Text.substr(k.ValueBegin, k.ValueEnd - k.ValueBegin));
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const
{
    // optional blanks, an optional sign and decimal digits, nothing else, within the int range
    const std::string text = Trim(ReadString(section, key, ""));
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i == text.size() || text.find_first_not_of("0123456789", i) != std::string::npos)
        return def;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return def;
    return static_cast<int>(v);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string s = Trim(section);
    const std::string k = Trim(key);
    if (s.empty() || k.empty())
        RaiseBadEntry(FFileName, section, key, "empty name");
    const auto hasBreak = [](const std::string& t) { return t.find_first_of("\r\n") != std::string::npos; };
    if (hasBreak(s) || hasBreak(k) || hasBreak(value))
        RaiseBadEntry(FFileName, section, key, "line break");
    if (k.find('=') != std::string::npos || k[0] == ';' || k[0] == '#' || k[0] == '[')
        RaiseBadEntry(FFileName, section, key, "not a key name");
    if (s.find_first_of("[]") != std::string::npos)
        RaiseBadEntry(FFileName, section, key, "not a section name");

    TImpl& f = *FImpl;
    f.Modified = true;
    if (const auto found = f.FindKey(s, k)) {
        const auto& [line, kl] = *found;
        std::string& text = f.Lines[line].Text;
        // a value that stood in quotes keeps them, as whoever wrote the file by hand chose
        const std::string old = text.substr(kl.ValueBegin, kl.ValueEnd - kl.ValueBegin);
        const std::string written = Unquoted(old) != old ? '"' + value + '"' : Quoted(value);
        text = text.substr(0, kl.ValueBegin) + written + text.substr(kl.ValueEnd);
        return;
    }
    if (const auto header = f.FindSection(s)) {
        // after the section's last key, so blank lines and comments before the next section stay there
        size_t at = *header + 1;
        for (size_t i = at, end = f.SectionEnd(*header); i < end; ++i)
            if (KeyOf(f.Lines[i].Text))
                at = i + 1;
        f.Insert(at, k + "=" + Quoted(value));
        return;
    }
    if (!f.Lines.empty() && !Trim(f.Lines.back().Text).empty())
        f.Insert(f.Lines.size(), "");  // a blank line between sections
    f.Insert(f.Lines.size(), "[" + s + "]");
    f.Insert(f.Lines.size(), k + "=" + Quoted(value));
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::UpdateFile()
{
    if (!FImpl->Modified)
        return;
    std::string text;
    for (const TLine& line : FImpl->Lines)
        text += line.Text + line.Eol;
    // the whole file in its own encoding: never UTF-8 lines added to a UTF-16 file
    std::string data = FImpl->Bom;
    if (FImpl->Encoding == TEncoding::Utf8)
        data += text;
    else
        data += Utf8ToUtf16Bytes(text, FImpl->Encoding == TEncoding::Utf16Be) + FImpl->Tail;
    ReplaceFileAtomically(FFileName, data);
    FImpl->Modified = false;
}
