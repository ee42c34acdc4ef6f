#pragma once
// One user text in English and Russian.
#include <string>

struct TLocStr {
    const char* En;
    const char* Ru;
};

// Ru when lang is exactly "ru" and Ru is not empty; otherwise En.
std::string Localize(const TLocStr& text, const std::string& lang);
