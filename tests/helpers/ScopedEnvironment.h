#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace brevane::test
{

/** Sets environment variables for one test and puts back what was there before. */
class ScopedEnvironment final
{
public:
    ScopedEnvironment() = default;

    /** Sets @p name to @p value; an empty value removes the variable. */
    void set (const std::string& name, const std::string& value)
    {
        if (saved.count (name) == 0)
        {
            const char* old = std::getenv (name.c_str());
            saved[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
        }
        if (value.empty())
            ::unsetenv (name.c_str());
        else
            ::setenv (name.c_str(), value.c_str(), 1);
    }

    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved)
        {
            if (value)
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved;
};

} // namespace brevane::test
