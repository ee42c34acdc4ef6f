#include "platform/IniFile.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileIO.h"

namespace {

constexpr const char* Utf8Bom = "\xEF\xBB\xBF";
constexpr const char* Blanks = " \t\r\v\f";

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

[[noreturn]] void RaiseBadEntry(const std::string& fileName, const std::string& section, const std::string& key,
                                const char* why)
{
    throw EInOutError("Cannot write [" + section + "] " + key + " to \"" + fileName + "\": " + why);
}

}  // namespace

struct TIniFile::TImpl {
    std::string Bom;             // kept when the file began with one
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
    size_t pos = 0;
    if (data.compare(0, 3, Utf8Bom) == 0) {
        FImpl->Bom = Utf8Bom;
        pos = 3;
    }
    bool styleKnown = false;
    while (pos < data.size()) {
        const size_t nl = data.find('\n', pos);
        if (nl == std::string::npos) {
            FImpl->Lines.push_back({data.substr(pos), ""});
            break;
        }
        const bool crlf = nl > pos && data[nl - 1] == '\r';
        const size_t textEnd = crlf ? nl - 1 : nl;
        FImpl->Lines.push_back({data.substr(pos, textEnd - pos), crlf ? "\r\n" : "\n"});
        if (!styleKnown) {
            FImpl->NewEol = FImpl->Lines.back().Eol;
            styleKnown = true;
        }
        pos = nl + 1;
    }
}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const
{
    const auto found = FImpl->FindKey(Trim(section), Trim(key));
    if (!found)
        return def;
    const auto& [line, k] = *found;
    return FImpl->Lines[line].Text.substr(k.ValueBegin, k.ValueEnd - k.ValueBegin);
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
        text = text.substr(0, kl.ValueBegin) + value + text.substr(kl.ValueEnd);
        return;
    }
    if (const auto header = f.FindSection(s)) {
        // after the section's last key, so blank lines and comments before the next section stay there
        size_t at = *header + 1;
        for (size_t i = at, end = f.SectionEnd(*header); i < end; ++i)
            if (KeyOf(f.Lines[i].Text))
                at = i + 1;
        f.Insert(at, k + "=" + value);
        return;
    }
    if (!f.Lines.empty() && !Trim(f.Lines.back().Text).empty())
        f.Insert(f.Lines.size(), "");  // a blank line between sections
    f.Insert(f.Lines.size(), "[" + s + "]");
    f.Insert(f.Lines.size(), k + "=" + value);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::UpdateFile()
{
    if (!FImpl->Modified)
        return;
    std::string data = FImpl->Bom;
    for (const TLine& line : FImpl->Lines)
        data += line.Text + line.Eol;
    ReplaceFileAtomically(FFileName, data);
    FImpl->Modified = false;
}
