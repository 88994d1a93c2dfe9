#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sim/card_imperfections.h"
#include "sim/device_under_test.h"
#include "tests/support/named_case.h"

// The cases below live in the global namespace: their printer has to be seen from there.
using qx_test::PrintTo;

// The analogue faults of the realistic card with capacitance across both inputs, and without
// noise or rounding: every fault that shapes the response, none that hides it.
inline CardImperfections LoadedCard() {
    CardImperfections card = CardImperfections::Realistic();
    card.noiseDbfs = -std::numeric_limits<double>::infinity();
    card.quantize = false;
    card.leftInputFarad = 100e-12;
    card.rightInputFarad = 220e-12;
    return card;
}

// A device with the R serial a user would choose for it, on an ideal or a loaded card.
struct ModelCase {
    std::string name;
    DeviceUnderTest device;
    double seriesResistance;
    CardImperfections card;
};

inline Loudspeaker Woofer() {
    Loudspeaker driver;
    driver.re = 6.0;
    driver.le = 0.5e-3;
    driver.fs = 50.0;
    driver.qms = 5.0;
    driver.qes = 0.5;
    driver.mms = 12e-3;
    driver.sd = 130e-4;
    return driver;
}

// Components across the decades the meter covers, each pole from the slow ones of a 1 H coil or a
// 1000 uF capacitor to the fast one of a 1 uH coil.
inline std::vector<ModelCase> ModelCases() {
    Loudspeaker weighted = Woofer();
    weighted.addedMass = 10e-3;
    const CardImperfections ideal;
    return {
        {"R330_ideal", DeviceUnderTest::Resistor(330.0), 100.0, ideal},
        {"R5L10m_ideal", DeviceUnderTest::SeriesRL(5.0, 10e-3), 10.0, ideal},
        {"R0L1_ideal", DeviceUnderTest::SeriesRL(0.0, 1.0), 1e3, ideal},
        {"R10mL1u_ideal", DeviceUnderTest::SeriesRL(10e-3, 1e-6), 1.0, ideal},
        {"R2C10u_ideal", DeviceUnderTest::SeriesRC(2.0, 10e-6), 100.0, ideal},
        {"R0C100n_ideal", DeviceUnderTest::SeriesRC(0.0, 100e-9), 1e3, ideal},
        {"R50mC1000u_ideal", DeviceUnderTest::SeriesRC(50e-3, 1000e-6), 1.0, ideal},
        {"R0C100p_ideal", DeviceUnderTest::SeriesRC(0.0, 100e-12), 100e3, ideal},
        {"ParR1kL100m_ideal", DeviceUnderTest::ParallelRL(1e3, 100e-3), 100.0, ideal},
        {"ParR1kC1u_ideal", DeviceUnderTest::ParallelRC(1e3, 1e-6), 100.0, ideal},
        {"Speaker_ideal", DeviceUnderTest::Speaker(Woofer()), 10.0, ideal},
        {"SpeakerAddedMass_ideal", DeviceUnderTest::Speaker(weighted), 10.0, ideal},
        {"R4k7_loaded", DeviceUnderTest::Resistor(4.7e3), 1e3, LoadedCard()},
        {"R5L10m_loaded", DeviceUnderTest::SeriesRL(5.0, 10e-3), 10.0, LoadedCard()},
        {"R2C10u_loaded", DeviceUnderTest::SeriesRC(2.0, 10e-6), 100.0, LoadedCard()},
        {"R0C100n_loaded", DeviceUnderTest::SeriesRC(0.0, 100e-9), 1e3, LoadedCard()},
        {"Speaker_loaded", DeviceUnderTest::Speaker(Woofer()), 10.0, LoadedCard()},
    };
}

// The sample rates the accuracy is held at.
inline constexpr int kModelRates[] = {44100, 48000, 96000, 192000};
