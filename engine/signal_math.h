#pragma once

#include <cstdint>

// The numeric core: four 1 Hz resonators (drive and sense channel by two tones) and the three
// impedance solvers. One process-wide instance, `signalMath`.
class CSignalMath {
  public:
    CSignalMath();
    virtual ~CSignalMath();

    // Tunes both tones' resonators and clears all histories. UI thread, no stream open.
    void SetupResonators(std::int32_t firstFrequency, std::int32_t secondFrequency,
                         std::int32_t sampleRate);

    // One resonator step each; return the new output. Input audio thread, once per frame.
    double StepDrive1(double x) { return Step(x, driveHistory, 0); }
    double StepSense1(double x) { return Step(x, senseHistory, 0); }
    double StepDrive2(double x) { return Step(x, driveHistory, 1); }
    double StepSense2(double x) { return Step(x, senseHistory, 1); }

    // First method at one frequency: resistance (ohm) and inductance (mH). Input audio thread.
    void SolveFirstMethodL(double driveLevel1, double dutLevel1, double senseLevel1,
                           double firstFrequency, double seriesResistance, double& resistance,
                           double& inductance) const;
    // First method at one frequency: resistance (ohm) and capacitance (uF). Input audio thread.
    void SolveFirstMethodC(double driveLevel1, double dutLevel1, double senseLevel1,
                           double firstFrequency, double seriesResistance, double& resistance,
                           double& capacitance) const;
    // Second method from both frequencies: resistance (ohm), capacitance (uF), inductance (mH);
    // the one of the last two that does not fit the device is 0. Input audio thread.
    void SolveSecondMethod(double dutLevel1, double senseLevel1, double dutLevel2,
                           double senseLevel2, double firstFrequency, double secondFrequency,
                           double seriesResistance, double& resistance, double& capacitance,
                           double& inductance) const;

    double b2[2] = {0.0, 0.0};
    double b1[2] = {0.0, 0.0};
    double a0[2] = {0.0, 0.0};
    double pi;
    double driveHistory[3][2] = {};  // [age][tone]
    double senseHistory[3][2] = {};

  private:
    double Step(double x, double (&history)[3][2], int tone) {
        const double y = (a0[tone] * x - b1[tone] * history[1][tone]) - b2[tone] * history[2][tone];
        history[2][tone] = history[1][tone];
        history[1][tone] = y;
        history[0][tone] = y;
        return y;
    }
};

extern CSignalMath signalMath;

// v * scale truncated toward zero to a whole number, times 0.001; 0 when that number is not
// finite or does not fit 32 bits. Any thread.
double TruncateToThousandths(double v, double scale);
