// Names for the tests of a parameterised table: each case's `name` field with every
// character that GoogleTest refuses in a test name turned into '_'. Pass an instance
// as the last argument of INSTANTIATE_TEST_SUITE_P; the case type needs a `name`.
#pragma once

#include <cctype>
#include <string>

struct case_name {
    template <class Info>
    std::string operator()(const Info& info) const {
        std::string s = info.param.name;
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    }
};
