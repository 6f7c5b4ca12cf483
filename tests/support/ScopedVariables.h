// Sets (or with nullopt removes) environment variables for one test, and puts them back after.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testdisk {

// Each argument pairs a variable name with the value to set, or nullopt to remove it; the
// destructor writes back what every name held before.
class ScopedVariables {
public:
    ScopedVariables(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
        for (const auto& [name, value] : values) {
            // The old value is copied into a std::string at once, because the buffer getenv
            // returns may change when the variable is set or removed next.
            const char* old = std::getenv(name);
            m_saved.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    ~ScopedVariables() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    ScopedVariables(const ScopedVariables&) = delete;
    ScopedVariables& operator=(const ScopedVariables&) = delete;

private:
    // Each name with its earlier value, or nullopt when it was unset, kept in the order given.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace testdisk
