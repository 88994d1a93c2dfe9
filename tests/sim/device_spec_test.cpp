// Parsing of device descriptions such as "R=5 L=10m".
#include <gtest/gtest.h>

#include <string>

#include "sim/device_under_test.h"

namespace {

using Kind = DeviceUnderTest::Kind;

TEST(DeviceSpecTest, ParsesEveryFormWithSiPrefixes) {
    struct Case {
        const char* spec;
        Kind kind;
        double r, l, c;
    };
    const Case cases[] = {
        {"open", Kind::Open, 0, 0, 0},
        {"short", Kind::Short, 0, 0, 0},
        {"R=330", Kind::Resistor, 330, 0, 0},
        {"R=4.7k", Kind::Resistor, 4700, 0, 0},
        {"R=5 L=10m", Kind::SeriesRL, 5, 10e-3, 0},
        {"  L=1  R=0.5 ", Kind::SeriesRL, 0.5, 1, 0},
        {"L=2.2u", Kind::SeriesRL, 0, 2.2e-6, 0},
        {"R=2 C=10u", Kind::SeriesRC, 2, 0, 10e-6},
        {"R=2 C=10\xC2\xB5", Kind::SeriesRC, 2, 0, 10e-6},
        {"C=47n", Kind::SeriesRC, 0, 0, 47e-9},
        {"parallel R=1M C=100p", Kind::ParallelRC, 1e6, 0, 100e-12},
        {"R=1k L=100m parallel", Kind::ParallelRL, 1e3, 0.1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        DeviceUnderTest device;
        std::string error;
        ASSERT_TRUE(ParseDeviceSpec(c.spec, device, error)) << error;
        EXPECT_EQ(device.kind, c.kind);
        EXPECT_DOUBLE_EQ(device.resistance, c.r);
        EXPECT_DOUBLE_EQ(device.inductance, c.l);
        EXPECT_DOUBLE_EQ(device.capacitance, c.c);
        // What Describe prints parses back to the same device.
        DeviceUnderTest again;
        ASSERT_TRUE(ParseDeviceSpec(device.Describe(), again, error)) << device.Describe();
        EXPECT_EQ(again.kind, device.kind);
        EXPECT_NEAR(again.inductance, device.inductance, 1e-9 * device.inductance);
    }
}

TEST(DeviceSpecTest, RejectsNonsenseWithAMessage) {
    for (const char* spec :
         {"",      "   ",   "R=",        "R=abc",        "R=-5",          "R=5x",
          "R=nan", "R=inf", "R=1e999",   "X=5",          "R=5 R=6",       "R=5 L=1m C=1u",
          "L=0",   "C=0",   "parallel",  "parallel R=5", "parallel L=1m", "open short",
          "R5",    "Open",  "short R=5", "R==5"}) {
        SCOPED_TRACE(spec);
        DeviceUnderTest device;
        std::string error;
        EXPECT_FALSE(ParseDeviceSpec(spec, device, error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
