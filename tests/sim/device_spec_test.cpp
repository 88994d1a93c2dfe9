// Parsing of device descriptions such as "R=5 L=10m".
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "sim/device_under_test.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

using Kind = DeviceUnderTest::Kind;

// Checks each spec against its expected kind and values; a field the spec leaves out must read as
// zero. The table shows that R and L may come in either order, that leading, trailing and doubled
// spaces are ignored, that a lone L or C gives the series kind with R at zero, and that "parallel"
// may come before or after the values.
TEST(DeviceSpecTest, ParsesEveryFormWithSiPrefixes) {
    struct Case {
        const char* spec;
        Kind kind;
        double r, l, c;
    };
    // The case with escaped bytes after "10" expects the same 10e-6 as the "10u" case above it.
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
        // ASSERT returns from the whole test, so once one spec fails to parse, the cases after it
        // go unchecked.
        ASSERT_TRUE(ParseDeviceSpec(c.spec, device, error)) << error;
        EXPECT_EQ(device.kind, c.kind);
        // EXPECT_DOUBLE_EQ allows only a few units in the last place, so "4.7k" has to come out as
        // 4700 to within that, not merely close to it.
        EXPECT_DOUBLE_EQ(device.resistance, c.r);
        EXPECT_DOUBLE_EQ(device.inductance, c.l);
        EXPECT_DOUBLE_EQ(device.capacitance, c.c);
        // What Describe prints parses back to the same device.
        DeviceUnderTest again;
        // Only kind and inductance are compared after the round trip. Where the inductance is
        // zero, the tolerance 1e-9 x 0 is zero too, so zero must come back exactly.
        ASSERT_TRUE(ParseDeviceSpec(device.Describe(), again, error)) << device.Describe();
        EXPECT_EQ(again.kind, device.kind);
        EXPECT_NEAR(again.inductance, device.inductance, 1e-9 * device.inductance);
    }
}

// Each spec must fail and leave a message. The list covers blank input, a missing or non-numeric
// value, a sign or suffix the parser refuses, nan, inf and overflow, an unknown name, a repeated
// part, three parts at once, zero L or C, "parallel" with fewer than two parts, two keywords, a
// missing or doubled "=", and a capitalised keyword.
TEST(DeviceSpecTest, RejectsNonsenseWithAMessage) {
    for (const char* spec :
         {"",      "   ",   "R=",        "R=abc",        "R=-5",          "R=5x",
          "R=nan", "R=inf", "R=1e999",   "X=5",          "R=5 R=6",       "R=5 L=1m C=1u",
          "L=0",   "C=0",   "parallel",  "parallel R=5", "parallel L=1m", "open short",
          "R5",    "Open",  "short R=5", "R==5"}) {
        SCOPED_TRACE(spec);
        DeviceUnderTest device;
        std::string error;
        // EXPECT rather than ASSERT, so every spec in the list is tried even after one of them
        // parses.
        EXPECT_FALSE(ParseDeviceSpec(spec, device, error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace

namespace {

// One spec with the device it must read as; `name` becomes the test's name through the lambda at
// the end of the instantiation.
struct ParseCase {
    const char* name;
    const char* spec;
    DeviceUnderTest device;
};

class ParseCaseTest : public ::testing::TestWithParam<ParseCase> {};

// Reads as the device, and what Describe makes of it reads back the same.
TEST_P(ParseCaseTest, ReadsTheDeviceAndItsDescriptionBack) {
    const ParseCase& c = GetParam();
    DeviceUnderTest device;
    std::string error;
    ASSERT_TRUE(ParseDeviceSpec(c.spec, device, error)) << error;
    // Compares kind and every numeric field, the speaker's fields included, each to a tolerance
    // relative to the second device's value. A field expected as zero gets a zero tolerance and
    // must match exactly.
    auto expectClose = [](const DeviceUnderTest& a, const DeviceUnderTest& b, double tolerance) {
        EXPECT_EQ(a.kind, b.kind);
        const double pairs[][2] = {
            {a.resistance, b.resistance},   {a.inductance, b.inductance},
            {a.capacitance, b.capacitance}, {a.speaker.re, b.speaker.re},
            {a.speaker.le, b.speaker.le},   {a.speaker.fs, b.speaker.fs},
            {a.speaker.qms, b.speaker.qms}, {a.speaker.qes, b.speaker.qes},
            {a.speaker.mms, b.speaker.mms}, {a.speaker.addedMass, b.speaker.addedMass},
            {a.speaker.sd, b.speaker.sd},   {a.speaker.l2, b.speaker.l2},
            {a.speaker.r2, b.speaker.r2},   {a.speaker.krm, b.speaker.krm},
            {a.speaker.erm, b.speaker.erm}, {a.speaker.kxm, b.speaker.kxm},
            {a.speaker.exm, b.speaker.exm}, {a.speaker.boxVolume, b.speaker.boxVolume}};
        // Takes the absolute value of the expected side, so negative values still get a positive
        // tolerance.
        for (const auto& pair : pairs) {
            EXPECT_NEAR(pair[0], pair[1], tolerance * std::fabs(pair[1]));
        }
    };
    // 1e-12 leaves room only for the floating-point error of applying a prefix, as in "1e-3u"
    // reading as 1e-9.
    expectClose(device, c.device, 1e-12);
    // Described to six digits.
    DeviceUnderTest again;
    ASSERT_TRUE(ParseDeviceSpec(device.Describe(), again, error)) << device.Describe();
    // The looser 1e-6 is what six printed digits can lose; a Describe that printed fewer digits
    // would fail here.
    expectClose(again, device, 1e-6);
}

// The braced list fills Loudspeaker's leading members in declaration order, so the parameter order
// here must match that order. Members after sd take their defaults. Mass, added mass and area
// default to zero for drivers given only their electrical and Q values.
Loudspeaker Driver(double re, double le, double fs, double qms, double qes, double mms = 0.0,
                   double added = 0.0, double sd = 0.0) {
    return {re, le, fs, qms, qes, mms, added, sd};
}

// `driver` with a lossy coil: L2 with R2 across it, or the power law.
Loudspeaker WithLr2(Loudspeaker driver, double l2, double r2) {
    // `driver` is taken by value, so the caller's driver stays unchanged and the altered copy is
    // returned.
    driver.l2 = l2;
    driver.r2 = r2;
    return driver;
}
// All four power-law terms are set together, since the parser rejects a partial set.
Loudspeaker WithPowerLaw(Loudspeaker driver, double krm, double erm, double kxm, double exm) {
    driver.krm = krm;
    driver.erm = erm;
    driver.kxm = kxm;
    driver.exm = exm;
    return driver;
}
// `volume` is in cubic metres: "box=20" expects 0.02 here, so a bare box value reads as litres.
Loudspeaker InBox(Loudspeaker driver, double volume) {
    driver.boxVolume = volume;
    return driver;
}

// Bare and suffixed units are both checked. "Sd=130" expects 130e-4, so a bare area reads as cm².
// "diameter=25mm" expects pi x 0.0125², about 4.91e-4 m². "Mms=500mg" expects 0.5e-3 kg. The
// speaker's keyword may also come after some of its values.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseCaseTest,
    ::testing::Values(
        ParseCase{"UnitSymbols", "R=4.7kohm L=10mH", DeviceUnderTest::SeriesRL(4.7e3, 10e-3)},
        ParseCase{"Farad", "C=4.7uF R=0.1", DeviceUnderTest::SeriesRC(0.1, 4.7e-6)},
        // The prefixes and unit names of every other quantity field (the windows' and qx-cli's).
        ParseCase{"OhmSignAndGiga", "R=1G\xCE\xA9", DeviceUnderTest::Resistor(1e9)},
        ParseCase{"OhmsAndFemto", "R=2ohms C=100f", DeviceUnderTest::SeriesRC(2.0, 100e-15)},
        ParseCase{"CapitalKilo", "R=4.7K parallel C=1n", DeviceUnderTest::ParallelRC(4.7e3, 1e-9)},
        ParseCase{"ExponentAndPrefix", "C=1e-3u", DeviceUnderTest::SeriesRC(0.0, 1e-9)},
        ParseCase{"SignAndBarePoint", "R=+.5", DeviceUnderTest::Resistor(0.5)},
        ParseCase{"TrailingPoint", "R=5.", DeviceUnderTest::Resistor(5.0)},
        ParseCase{"Edges", "R=1e9 C=1e-15", DeviceUnderTest::SeriesRC(1e9, 1e-15)},
        ParseCase{"Speaker", "speaker Re=6 Le=0.5m fs=50 Qms=5 Qes=0.5",
                  DeviceUnderTest::Speaker(Driver(6.0, 0.5e-3, 50.0, 5.0, 0.5))},
        ParseCase{
            "SpeakerWithUnitsAndMass",
            "speaker Re=3.2ohm Le=1.2mH fs=38Hz Qms=4.1 Qes=0.39 Mms=25g added=10g "
            "Sd=220cm2",
            DeviceUnderTest::Speaker(Driver(3.2, 1.2e-3, 38.0, 4.1, 0.39, 25e-3, 10e-3, 220e-4))},
        ParseCase{"SpeakerAnyOrderDiameter",
                  "Qes=0.5 speaker Qms=5 fs=1.2k Re=8 Mms=500mg diameter=25mm",
                  DeviceUnderTest::Speaker(Driver(8.0, 0.0, 1200.0, 5.0, 0.5, 0.5e-3, 0.0,
                                                  std::numbers::pi * 0.0125 * 0.0125))},
        ParseCase{"SpeakerSquareMetres", "speaker Re=6 fs=50 Qms=5 Qes=0.5 Mms=0.012kg Sd=0.013m2",
                  DeviceUnderTest::Speaker(Driver(6.0, 0.0, 50.0, 5.0, 0.5, 12e-3, 0.0, 0.013))},
        ParseCase{
            "SpeakerLr2Coil", "speaker Re=6 Le=0.3m fs=50 Qms=5 Qes=0.5 L2=0.8mH R2=12",
            DeviceUnderTest::Speaker(WithLr2(Driver(6.0, 0.3e-3, 50.0, 5.0, 0.5), 0.8e-3, 12.0))},
        ParseCase{"SpeakerPowerLawCoil",
                  "speaker Re=6 fs=50 Qms=5 Qes=0.5 Krm=0.003 Erm=0.7 Kxm=0.02 Exm=0.65",
                  DeviceUnderTest::Speaker(WithPowerLaw(Driver(6.0, 0.0, 50.0, 5.0, 0.5), 0.003,
                                                        0.7, 0.02, 0.65))},
        ParseCase{"SpeakerInBox", "speaker Re=6 fs=50 Qms=5 Qes=0.5 Mms=12g Sd=130 box=20",
                  DeviceUnderTest::Speaker(
                      InBox(Driver(6.0, 0.0, 50.0, 5.0, 0.5, 12e-3, 0.0, 130e-4), 0.02))},
        ParseCase{
            "SpeakerBoxCubicMetres", "speaker Re=6 fs=50 Qms=5 Qes=0.5 Mms=12g Sd=130 box=0.05m3",
            DeviceUnderTest::Speaker(InBox(Driver(6.0, 0.0, 50.0, 5.0, 0.5, 12e-3, 0.0, 130e-4),
                                           0.05))}),
    [](const auto& param) { return std::string(param.param.name); });

// A case that the parser must refuse, with a piece of text its message has to contain.
struct RejectCase {
    const char* name;
    const char* spec;
    const char* reason;  // found in the message
};

class RejectCaseTest : public ::testing::TestWithParam<RejectCase> {};

// Besides failing, the parse must name its reason and keep the message to a single line.
TEST_P(RejectCaseTest, RefusesWithAOneLineReason) {
    const RejectCase& c = GetParam();
    DeviceUnderTest device;
    std::string error;
    EXPECT_FALSE(ParseDeviceSpec(c.spec, device, error));
    // A substring match, so the rest of the wording may change as long as the reason stays.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// A unit that belongs to another quantity, such as mH on R or Hz on a mass, is reported as not a
// decimal number rather than as a wrong unit. Values outside the model's range are named together
// with that range. Speaker values outside the speaker keyword count as unknown parts, and L2 with
// R2 cannot be combined with the power law.
INSTANTIATE_TEST_SUITE_P(
    Errors, RejectCaseTest,
    ::testing::Values(
        RejectCase{"Hexadecimal", "R=0x10", "decimal number"},
        RejectCase{"NotANumber", "C=nan", "decimal number"},
        RejectCase{"Infinite", "L=inf", "decimal number"},
        RejectCase{"LoneExponent", "R=5e", "decimal number"},
        RejectCase{"Comma", "R=4,7", "decimal number"},
        RejectCase{"UnitOfAnotherQuantity", "R=10mH", "decimal number"},
        RejectCase{"HertzForMass", "speaker Re=6 fs=50 Qms=5 Qes=0.5 Mms=12Hz", "decimal number"},
        RejectCase{"HugeInductance", "L=1e306", "the model takes L from 1 pH to 1 kH"},
        RejectCase{"TinyCapacitance", "C=1e-300p", "the model takes C from 1 fF to 10 F"},
        RejectCase{"BeyondDouble", "R=1e999", "the model takes R from 0 to 1 Gohm"},
        RejectCase{"NegativeResistance", "R=-5", "the model takes R from 0 to 1 Gohm"},
        RejectCase{"HugeCapacitance", "C=11", "C from 1 fF to 10 F"},
        RejectCase{"ZeroInductance", "R=5 L=0", "L from 1 pH"},
        RejectCase{"SpeakerMissingQes", "speaker Re=6 fs=50 Qms=5", "needs Qes="},
        RejectCase{"AddedMassWithoutMms", "speaker Re=6 fs=50 Qms=5 Qes=0.5 added=10g",
                   "needs the moving mass Mms="},
        RejectCase{"SpeakerZeroRe", "speaker Re=0 fs=50 Qms=5 Qes=0.5", "Re from 1 mohm"},
        RejectCase{"SpeakerResonanceTooHigh", "speaker Re=6 fs=50k Qms=5 Qes=0.5",
                   "fs from 1 Hz to 20 kHz"},
        RejectCase{"SpeakerQWithUnit", "speaker Re=6 fs=50 Qms=5x Qes=0.5",
                   "\"Qms=5x\" (a decimal number)"},
        RejectCase{"SpeakerHeavyMass", "speaker Re=6 fs=50 Qms=5 Qes=0.5 Mms=12 added=20kg",
                   "added from 0 to 10 kg"},
        RejectCase{"SpeakerAreaTwice", "speaker Re=6 fs=50 Qms=5 Qes=0.5 Sd=100 diameter=100",
                   "Sd= or diameter=, not both"},
        RejectCase{"SpeakerValueTwice", "speaker Re=6 fs=50 Qms=5 Qes=0.5 Qes=0.6",
                   "Qes given twice"},
        RejectCase{"SpeakerWithResistor", "speaker Re=6 fs=50 Qms=5 Qes=0.5 R=5",
                   "unknown part \"R=5\""},
        RejectCase{"SpeakerValuesAlone", "Re=6 fs=50 Qms=5 Qes=0.5", "unknown part \"Re=6\""},
        RejectCase{"L2WithoutR2", "speaker Re=6 fs=50 Qms=5 Qes=0.5 L2=1m", "go together"},
        RejectCase{"PowerLawIncomplete", "speaker Re=6 fs=50 Qms=5 Qes=0.5 Krm=0.003 Erm=0.7",
                   "needs all of Krm="},
        RejectCase{"Lr2AndPowerLaw",
                   "speaker Re=6 fs=50 Qms=5 Qes=0.5 L2=1m R2=5 Krm=0.003 Erm=0.7 Kxm=0.02 "
                   "Exm=0.65",
                   "not both"},
        RejectCase{"ExponentAboveOne",
                   "speaker Re=6 fs=50 Qms=5 Qes=0.5 Krm=0.003 Erm=1.2 Kxm=0.02 Exm=0.65",
                   "Erm from 0.05 to 1"},
        RejectCase{"BoxWithoutArea", "speaker Re=6 fs=50 Qms=5 Qes=0.5 Mms=12g box=20",
                   "box= needs Mms="},
        RejectCase{"BoxZero", "speaker Re=6 fs=50 Qms=5 Qes=0.5 Mms=12g Sd=130 box=0",
                   "box from 0.01 l"},
        RejectCase{"SpeakerTwice", "speaker speaker Re=6 fs=50 Qms=5 Qes=0.5",
                   "\"speaker\" given twice"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
