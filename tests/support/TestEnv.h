#pragma once
// An environment variable set (or with nullopt removed) for as long as the object lives, then put
// back as it was.
#include <cstdlib>
#include <optional>
#include <string>

class TEnvVar {
public:
    TEnvVar(const char* name, std::optional<std::string> value) : FName(name)
    {
        if (const char* old = std::getenv(name))
            FOld = old;
        Set(value);
    }
    ~TEnvVar() { Set(FOld); }
    TEnvVar(const TEnvVar&) = delete;
    TEnvVar& operator=(const TEnvVar&) = delete;

private:
    void Set(const std::optional<std::string>& v)
    {
        if (v)
            setenv(FName.c_str(), v->c_str(), 1);
        else
            unsetenv(FName.c_str());
    }
    std::string FName;
    std::optional<std::string> FOld;
};
