#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace qx_test {

// Prints a table case by its name field in test listings and failure messages, where GoogleTest
// would print its bytes. Brought into a test file's namespace by `using qx_test::PrintTo;`.
template <typename T>
requires requires(const T& c) {
    std::string_view(c.name);
}
void PrintTo(const T& c, std::ostream* os) {
    *os << c.name;
}

// Names each instantiated test after its case's name field, with every character that a test
// name cannot hold made '_', or after its index where the case has no name (the last argument of
// INSTANTIATE_TEST_SUITE_P).
struct CaseName {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        if constexpr (requires { std::string_view(info.param.name); }) {
            std::string name(std::string_view(info.param.name));
            for (char& c : name) {
                const bool letterOrDigit =
                    (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                if (!letterOrDigit)
                    c = '_';
            }
            return name.empty() ? std::to_string(info.index) : name;
        } else {
            return std::to_string(info.index);
        }
    }
};

}  // namespace qx_test
