#pragma once

#include <complex>
#include <string>

// A two-terminal component between the line output and R serial, as the user wires it.
struct DeviceUnderTest {
    enum class Kind { Open, Short, Resistor, SeriesRL, SeriesRC, ParallelRL, ParallelRC };

    Kind kind = Kind::Open;
    double resistance = 0.0;   // ohm
    double inductance = 0.0;   // henry
    double capacitance = 0.0;  // farad

    static DeviceUnderTest Open() { return {}; }
    static DeviceUnderTest Short() { return {Kind::Short}; }
    static DeviceUnderTest Resistor(double r) { return {Kind::Resistor, r}; }
    static DeviceUnderTest SeriesRL(double r, double l) { return {Kind::SeriesRL, r, l}; }
    static DeviceUnderTest SeriesRC(double r, double c) { return {Kind::SeriesRC, r, 0.0, c}; }
    static DeviceUnderTest ParallelRL(double r, double l) { return {Kind::ParallelRL, r, l}; }
    static DeviceUnderTest ParallelRC(double r, double c) { return {Kind::ParallelRC, r, 0.0, c}; }

    // Impedance at angular frequency omega (rad/s); open leads give an infinite real part.
    std::complex<double> Impedance(double omega) const;

    // Analytic steady-state sense/drive ratio Rs / (Rs + Z(j omega)).
    std::complex<double> Response(double omega, double seriesResistance) const;

    // Human-readable form, such as "R=5 L=10m".
    std::string Describe() const;
};

// Parses a device description: "open", "short", or up to one each of R=, L=, C= with optional
// SI prefixes (p n u m k M; "µ" too), e.g. "R=5 L=10m", "R=2 C=10u", "R=330"; the word
// "parallel" makes an R with an L or C a parallel pair. Returns false and sets `error` on
// anything else.
bool ParseDeviceSpec(const std::string& spec, DeviceUnderTest& device, std::string& error);
