// The text catalogue: every English text is English. A pair written the wrong way round, or a
// Russian fragment left in an English text, would show Cyrillic in English mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

// the catalogue's headers, one per floor
const std::filesystem::path kCatalogue = std::filesystem::path(ZEL_SOURCE_DIR) / "texts";

struct TPair {
    std::string Name;
    std::string En;
    std::string Ru;
};

// The TLocStr constants of the catalogue: each initialiser's literals up to the first comma outside
// a literal make its English text, the rest its Russian one.
std::vector<TPair> ReadCatalogue()
{
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(kCatalogue)) {
        if (entry.path().extension() != ".h")
            continue;
        std::ifstream in(entry.path());
        text.append((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<TPair> pairs;
    const std::regex head(R"(inline constexpr TLocStr (\w+) = \{)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), head); it != std::sregex_iterator(); ++it) {
        TPair pair{(*it)[1].str(), {}, {}};
        std::string* part = &pair.En;
        for (size_t i = static_cast<size_t>(it->position() + it->length()); i < text.size() && text[i] != '}'; ++i) {
            if (text[i] == ',') {
                part = &pair.Ru;
            } else if (text[i] == '"') {
                for (++i; i < text.size() && text[i] != '"'; ++i) {
                    if (text[i] == '\\')
                        ++i;
                    *part += text[i];
                }
            }
        }
        pairs.push_back(pair);
    }
    return pairs;
}

bool HasCyrillic(const std::string& s)
{
    // UTF-8 lead bytes 0xD0..0xD3 open the Cyrillic block U+0400..U+04FF
    for (const unsigned char c : s)
        if (c >= 0xD0 && c <= 0xD3)
            return true;
    return false;
}

TEST(TextCatalogue, EnglishTextsHoldNoCyrillic)
{
    const std::vector<TPair> pairs = ReadCatalogue();
    ASSERT_GT(pairs.size(), 50u) << "the catalogue was not read: " << kCatalogue;
    for (const TPair& p : pairs) {
        EXPECT_FALSE(p.En.empty()) << p.Name;
        EXPECT_FALSE(HasCyrillic(p.En)) << p.Name << ": " << p.En;
    }
}

TEST(TextCatalogue, RussianTextsAreRussianWhereTheEnglishIsProse)
{
    // a Russian text equal to its English one is fine for symbols ("?"), not for a sentence
    for (const TPair& p : ReadCatalogue()) {
        if (p.Ru.empty() || p.Ru == p.En)
            continue;
        const bool prose = std::count(p.En.begin(), p.En.end(), ' ') >= 2;
        if (prose) {
            EXPECT_TRUE(HasCyrillic(p.Ru)) << p.Name << ": " << p.Ru;
        }
    }
}

}  // namespace
