// One user text in English and Russian, chosen by the language.
#include "texts/LocStr.h"

std::string Localize(const TLocStr& text, const std::string& lang)
{
    if (lang == "ru" && text.Ru != nullptr && text.Ru[0] != '\0')
        return text.Ru;
    return text.En != nullptr ? text.En : "";
}
