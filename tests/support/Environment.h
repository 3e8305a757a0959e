// Environment variables set for as long as an object lives: the tests' one environment fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Sets (or, given no value, unsets) environment variables and puts each back as it was when the
// object goes, so that no test leaves its places to the next one.
class TEnvironment {
public:
    TEnvironment() = default;
    TEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            Set(name, value);
        }
    }
    ~TEnvironment() {
        // Backwards, so that a variable set twice ends as it was before the first.
        for (auto it = Saved_.rbegin(); it != Saved_.rend(); ++it) {
            it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1)
                       : ::unsetenv(it->first.c_str());
        }
    }
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;

    // Sets name to value, or unsets it when value is null.
    void Set(const std::string& name, const char* value) {
        const char* saved = std::getenv(name.c_str());
        Saved_.emplace_back(name,
                            saved != nullptr ? std::optional<std::string>(saved) : std::nullopt);
        value != nullptr ? ::setenv(name.c_str(), value, 1) : ::unsetenv(name.c_str());
    }
    // Sets name to value.
    void Set(const std::string& name, const std::string& value) { Set(name, value.c_str()); }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> Saved_;
};

// The positive number in an environment variable (how many trials, a seed), else the default; a
// value that is not one fails the test instead of being passed over in silence.
inline std::size_t NumberFromEnvironment(const char* variable, std::size_t defaultValue) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') {
        return defaultValue;
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0' || value == 0) {
        ADD_FAILURE() << variable << " must be a positive number, not '" << text << "'";
        return defaultValue;
    }
    return static_cast<std::size_t>(value);
}

} // namespace testsupport
