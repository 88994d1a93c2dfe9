#pragma once

#include <gtest/gtest.h>

#include <string>

// Names a parameterised case after the `name` field of its parameter.
template <typename Case>
std::string ParamName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}
