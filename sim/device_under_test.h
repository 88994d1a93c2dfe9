#pragma once

#include <complex>
#include <string>

#include "sim/loudspeaker.h"

// A two-terminal component between the line output and R serial, as the user wires it.
struct DeviceUnderTest {
    enum class Kind { Open, Short, Resistor, SeriesRL, SeriesRC, ParallelRL, ParallelRC, Speaker };

    Kind kind = Kind::Open;
    double resistance = 0.0;   // ohm
    double inductance = 0.0;   // henry
    double capacitance = 0.0;  // farad
    Loudspeaker speaker = {};  // Kind::Speaker only

    bool operator==(const DeviceUnderTest&) const = default;

    static DeviceUnderTest Open() { return {}; }
    static DeviceUnderTest Short() { return {Kind::Short}; }
    static DeviceUnderTest Resistor(double r) { return {Kind::Resistor, r}; }
    static DeviceUnderTest SeriesRL(double r, double l) { return {Kind::SeriesRL, r, l}; }
    static DeviceUnderTest SeriesRC(double r, double c) { return {Kind::SeriesRC, r, 0.0, c}; }
    static DeviceUnderTest ParallelRL(double r, double l) { return {Kind::ParallelRL, r, l}; }
    static DeviceUnderTest ParallelRC(double r, double c) { return {Kind::ParallelRC, r, 0.0, c}; }
    static DeviceUnderTest Speaker(const Loudspeaker& driver) {
        return {Kind::Speaker, 0.0, 0.0, 0.0, driver};
    }

    // Impedance at angular frequency omega (rad/s); open leads give an infinite real part.
    std::complex<double> Impedance(double omega) const;

    // Analytic steady-state sense/drive ratio Rs / (Rs + Z(j omega)).
    std::complex<double> Response(double omega, double seriesResistance) const;

    // Human-readable form, such as "R=5 L=10m", that ParseDeviceSpec reads back.
    std::string Describe() const;
};

// Parses a device description: "open", "short", or up to one each of R=, L=, C= with optional
// SI prefixes (p n u m k M; "µ" too) and unit (ohm, H, F), e.g. "R=5 L=10m", "R=2 C=10u",
// "R=330"; the word "parallel" makes an R with an L or C a parallel pair. A loudspeaker is
// "speaker Re=6 Le=0.5m fs=50 Qms=5 Qes=0.5", optionally with Mms=12g, added=10g (a mass fixed
// to the cone) and Sd=130cm2 or diameter=130mm; a lossy voice coil adds L2=0.8m R2=12 (L2
// with R2 across it) or the power law Krm=0.003 Erm=0.7 Kxm=0.02 Exm=0.65; box=20 (litres, net)
// puts the driver in a sealed box. Values are decimal numbers within the ranges
// the model handles. Returns false and sets `error` to a one-line reason on anything else.
// Any thread.
bool ParseDeviceSpec(const std::string& spec, DeviceUnderTest& device, std::string& error);
