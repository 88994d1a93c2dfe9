// What a bench meter shows of a complex impedance: main and secondary values in the series and
// parallel models, their uncertainties, and the automatic choices that must not flicker.
#include <QTest>
#include <cmath>
#include <complex>
#include <numbers>

#include "engine/part_reading.h"

// Registering these enums as metatypes lets them serve as QTest data columns that QFETCH reads
// back.
Q_DECLARE_METATYPE(ModelChoice)
Q_DECLARE_METATYPE(MainChoice)
Q_DECLARE_METATYPE(SecondaryChoice)
Q_DECLARE_METATYPE(Quantity)
Q_DECLARE_METATYPE(PartModel)

namespace {

using Complex = std::complex<double>;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Impedance of R in series with L at frequency f: R + j 2 pi f L.
Complex SeriesRL(double r, double l, double f) {
    return {r, kTwoPi * f * l};
}
// R in series with C: the reactance -1 / (2 pi f C) is negative.
Complex SeriesRC(double r, double c, double f) {
    return {r, -1.0 / (kTwoPi * f * c)};
}
// R in parallel with C: the admittances 1/R and j 2 pi f C add, and the sum is inverted.
Complex ParallelRC(double r, double c, double f) {
    return 1.0 / Complex(1.0 / r, kTwoPi * f * c);
}

// The tolerance is relative to b only; when b is zero, only an exact match passes.
bool Near(double a, double b, double relative) {
    return std::fabs(a - b) <= relative * std::fabs(b);
}

// The value a reading gives for `kind` at `z`, with the model and main quantity fixed as in
// `reference` (so that a nudged z cannot change them).
double ValueAt(Complex z, double f, const PartReading& reference, bool secondary) {
    // Maps the shown model and kinds back to fixed choices. Any secondary kind other than D or Q,
    // reactance included, becomes the Resistance choice. With a resistance main, that choice reads
    // reactance, as the resistor rows in ReadsKnownParts_data show.
    PartChoices fixed;
    fixed.model =
        reference.model == PartModel::Series ? ModelChoice::Series : ModelChoice::Parallel;
    fixed.main = reference.mainKind == Quantity::Inductance    ? MainChoice::Inductance
                 : reference.mainKind == Quantity::Capacitance ? MainChoice::Capacitance
                                                               : MainChoice::Resistance;
    fixed.secondary = reference.secondaryKind == Quantity::Dissipation
                          ? SecondaryChoice::Dissipation
                      : reference.secondaryKind == Quantity::Quality ? SecondaryChoice::Quality
                                                                     : SecondaryChoice::Resistance;
    // A fresh state at each call, so nothing carries over between the nudged readings.
    AutoChoiceState state;
    // Sigma is 0 because only the value is wanted here.
    const PartReading r = ReadPart(z, 0.0, f, fixed, state);
    return secondary ? r.secondary.value : r.main.value;
}

// The scatter that `sigma` on each of R and X gives a value, from its numerical gradient.
double NumericalUncertainty(Complex z, double f, double sigma, const PartReading& reference,
                            bool secondary) {
    // Forward differences, with a step of one millionth of |z| first in R and then in X.
    const double h = 1e-6 * std::abs(z);
    const double v = ValueAt(z, f, reference, secondary);
    const double dr = (ValueAt(z + Complex(h, 0.0), f, reference, secondary) - v) / h;
    const double dx = (ValueAt(z + Complex(0.0, h), f, reference, secondary) - v) / h;
    // Equal, independent scatter sigma on R and X gives sigma times the length of the gradient.
    return sigma * std::hypot(dr, dx);
}

}  // namespace

class PartReadingTest : public QObject {
    Q_OBJECT

  private slots:
    void ReadsKnownParts_data();
    void ReadsKnownParts();
    void AutomaticModelKeepsItsChoiceBetweenTheLimits_data();
    void AutomaticModelKeepsItsChoiceBetweenTheLimits();
    void AutomaticMainKeepsItsChoiceNearTheBoundary_data();
    void AutomaticMainKeepsItsChoiceNearTheBoundary();
    void NamesQuantitiesAsBenchMetersDo_data();
    void NamesQuantitiesAsBenchMetersDo();
};

// Each row gives a part's impedance and frequency, the three choices, and the model, kinds and
// values the reading must show. For the coil, X = 2 pi x 100 x 0.01 = 6.283 ohm, so Q = 6.283 / 5
// = 1.257. For the electrolytic, D = 0.2 x 2 pi x 1000 x 47e-6 = 0.0591.
void PartReadingTest::ReadsKnownParts_data() {
    QTest::addColumn<Complex>("z");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<ModelChoice>("model");
    QTest::addColumn<MainChoice>("main");
    QTest::addColumn<SecondaryChoice>("secondary");
    QTest::addColumn<PartModel>("shownModel");
    QTest::addColumn<Quantity>("mainKind");
    QTest::addColumn<double>("mainValue");
    QTest::addColumn<Quantity>("secondaryKind");
    QTest::addColumn<double>("secondaryValue");
    const auto autoModel = ModelChoice::Auto;
    const auto autoMain = MainChoice::Auto;
    const auto autoSecondary = SecondaryChoice::Auto;
    QTest::newRow("coil 10 mH + 5 ohm: Ls and Q")
        << SeriesRL(5.0, 10e-3, 100.0) << 100.0 << autoModel << autoMain << autoSecondary
        << PartModel::Series << Quantity::Inductance << 10e-3 << Quantity::Quality
        << kTwoPi * 100.0 * 10e-3 / 5.0;
    QTest::newRow("coil with Rs asked")
        << SeriesRL(5.0, 10e-3, 100.0) << 100.0 << autoModel << autoMain
        << SecondaryChoice::Resistance << PartModel::Series << Quantity::Inductance << 10e-3
        << Quantity::Resistance << 5.0;
    QTest::newRow("electrolytic 47 uF, ESR 0.2 ohm: Cs and D")
        << SeriesRC(0.2, 47e-6, 1000.0) << 1000.0 << autoModel << autoMain << autoSecondary
        << PartModel::Series << Quantity::Capacitance << 47e-6 << Quantity::Dissipation
        << 0.2 * kTwoPi * 1000.0 * 47e-6;
    QTest::newRow("ESR asked") << SeriesRC(0.2, 47e-6, 1000.0) << 1000.0 << autoModel << autoMain
                               << SecondaryChoice::Resistance << PartModel::Series
                               << Quantity::Capacitance << 47e-6 << Quantity::Resistance << 0.2;
    // At 1 kHz the 1 nF reactance is about 159 kohm, so |Z| is about 157 kohm. That is above the 1
    // kohm that splits a first reading, so the automatic model shows parallel. D = 1 / (Rp 2 pi f
    // C) = 0.159.
    QTest::newRow("1 nF || 1 Mohm: parallel by |Z|, Cp and Rp")
        << ParallelRC(1e6, 1e-9, 1000.0) << 1000.0 << autoModel << autoMain
        << SecondaryChoice::Resistance << PartModel::Parallel << Quantity::Capacitance << 1e-9
        << Quantity::Resistance << 1e6;
    QTest::newRow("1 nF || 1 Mohm: D the same in both models")
        << ParallelRC(1e6, 1e-9, 1000.0) << 1000.0 << autoModel << autoMain << autoSecondary
        << PartModel::Parallel << Quantity::Capacitance << 1e-9 << Quantity::Dissipation
        << 1.0 / (1e6 * kTwoPi * 1000.0 * 1e-9);
    QTest::newRow("resistor: R and its reactance")
        << Complex(100.0, 0.1) << 1000.0 << autoModel << autoMain << autoSecondary
        << PartModel::Series << Quantity::Resistance << 100.0 << Quantity::Reactance << 0.1;
    QTest::newRow("resistor with R asked as secondary: reactance")
        << Complex(100.0, 0.1) << 1000.0 << autoModel << autoMain << SecondaryChoice::Resistance
        << PartModel::Series << Quantity::Resistance << 100.0 << Quantity::Reactance << 0.1;
    // A forced inductance on a capacitor is X / (2 pi f): -3.386 ohm / 6283 gives about -0.539 mH.
    // Q stays positive at |X| / R = 16.9.
    QTest::newRow("capacitor read as L: negative")
        << SeriesRC(0.2, 47e-6, 1000.0) << 1000.0 << autoModel << MainChoice::Inductance
        << autoSecondary << PartModel::Series << Quantity::Inductance
        << -1.0 / (kTwoPi * 1000.0 * 47e-6) / (kTwoPi * 1000.0) << Quantity::Quality
        << 1.0 / (0.2 * kTwoPi * 1000.0 * 47e-6);
    // Series to parallel: Rp = Rs (1 + Q^2) = 5 x (1 + 1.579) = 12.9 ohm, and Lp = Ls (1 + 1/Q^2).
    QTest::newRow("coil forced parallel: Lp and Rp")
        << SeriesRL(5.0, 10e-3, 100.0) << 100.0 << ModelChoice::Parallel << autoMain
        << SecondaryChoice::Resistance << PartModel::Parallel << Quantity::Inductance
        << 10e-3 * (1.0 + std::pow(5.0 / (kTwoPi * 100.0 * 10e-3), 2)) << Quantity::Resistance
        << 5.0 * (1.0 + std::pow(kTwoPi * 100.0 * 10e-3 / 5.0, 2));
    // Parallel to series: Cs = Cp (1 + D^2), while D itself is unchanged.
    QTest::newRow("parallel part forced series: Cs")
        << ParallelRC(1e6, 1e-9, 1000.0) << 1000.0 << ModelChoice::Series << autoMain
        << autoSecondary << PartModel::Series << Quantity::Capacitance
        << 1e-9 * (1.0 + std::pow(1.0 / (1e6 * kTwoPi * 1000.0 * 1e-9), 2)) << Quantity::Dissipation
        << 1.0 / (1e6 * kTwoPi * 1000.0 * 1e-9);
    QTest::newRow("R fixed on a coil: Rs")
        << SeriesRL(5.0, 10e-3, 100.0) << 100.0 << autoModel << MainChoice::Resistance
        << autoSecondary << PartModel::Series << Quantity::Resistance << 5.0 << Quantity::Reactance
        << kTwoPi * 100.0 * 10e-3;
}

void PartReadingTest::ReadsKnownParts() {
    QFETCH(Complex, z);
    QFETCH(double, frequency);
    QFETCH(ModelChoice, model);
    QFETCH(MainChoice, main);
    QFETCH(SecondaryChoice, secondary);
    QFETCH(PartModel, shownModel);
    QFETCH(Quantity, mainKind);
    QFETCH(double, mainValue);
    QFETCH(Quantity, secondaryKind);
    QFETCH(double, secondaryValue);
    // An uncertainty of 1e-4 |z| on each of R and X, the same sigma that NumericalUncertainty is
    // given below.
    const double sigma = 1e-4 * std::abs(z);
    AutoChoiceState state;
    const PartReading r = ReadPart(z, sigma, frequency, {model, main, secondary}, state);
    QCOMPARE(r.model, shownModel);
    QCOMPARE(r.mainKind, mainKind);
    QCOMPARE(r.secondaryKind, secondaryKind);
    // Values must agree to one part in 1e9; on failure the value is printed.
    QVERIFY2(Near(r.main.value, mainValue, 1e-9), qPrintable(QString::number(r.main.value)));
    QVERIFY2(Near(r.secondary.value, secondaryValue, 1e-9),
             qPrintable(QString::number(r.secondary.value)));
    QVERIFY(Near(r.magnitude.value, std::abs(z), 1e-12));
    QVERIFY(Near(r.phaseDegrees.value, std::arg(z) * 180.0 / std::numbers::pi, 1e-12));

    // Every uncertainty is the scatter of R and X carried through the value's own formula.
    const double mainScatter = NumericalUncertainty(z, frequency, sigma, r, false);
    const double secondaryScatter = NumericalUncertainty(z, frequency, sigma, r, true);
    // The formula's uncertainty must match the numerical gradient to 0.1 %.
    QVERIFY2(Near(r.main.uncertainty, mainScatter, 1e-3),
             qPrintable(QStringLiteral("%1 vs %2").arg(r.main.uncertainty).arg(mainScatter)));
    QVERIFY2(
        Near(r.secondary.uncertainty, secondaryScatter, 1e-3),
        qPrintable(QStringLiteral("%1 vs %2").arg(r.secondary.uncertainty).arg(secondaryScatter)));
    // For |Z| the gradient has unit length, so its uncertainty is sigma. For the phase it is 1/|z|
    // radians, converted to degrees.
    QVERIFY(Near(r.magnitude.uncertainty, sigma, 1e-12));
    QVERIFY(
        Near(r.phaseDegrees.uncertainty, sigma / std::abs(z) * 180.0 / std::numbers::pi, 1e-12));
}

// Rows trace the model choice: 99 ohm goes series and 20 kohm goes parallel, while readings in
// between keep the last model. A first reading in between has nothing to keep and splits at 1
// kohm: 999 gives series, 1001 gives parallel.
void PartReadingTest::AutomaticModelKeepsItsChoiceBetweenTheLimits_data() {
    QTest::addColumn<QList<double>>("magnitudes");
    QTest::addColumn<QString>("models");  // S series, P parallel, one per magnitude
    QTest::newRow("low part stays series in the middle") << QList<double>{50, 5000, 9000} << "SSS";
    QTest::newRow("crosses 10 kohm, stays parallel down to 100 ohm")
        << QList<double>{50, 20000, 5000, 150, 99} << "SPPPS";
    QTest::newRow("first reading in the middle splits at 1 kohm")
        << QList<double>{999, 150, 2000} << "SSS";
    QTest::newRow("first reading above 1 kohm") << QList<double>{1001, 150, 99} << "PPS";
}

void PartReadingTest::AutomaticModelKeepsItsChoiceBetweenTheLimits() {
    QFETCH(QList<double>, magnitudes);
    QFETCH(QString, models);
    AutoChoiceState state;
    QString seen;
    for (const double m : magnitudes) {
        // A capacitor of that |Z| with D 0.01.
        const Complex z = std::polar(m, -89.4 * std::numbers::pi / 180.0);
        // Default choices, with one state shared across the loop, so each reading sees the model
        // the earlier ones left.
        const PartReading r = ReadPart(z, 0.0, 1000.0, {}, state);
        seen += r.model == PartModel::Series ? QLatin1Char('S') : QLatin1Char('P');
    }
    QCOMPARE(seen, models);
}

void PartReadingTest::AutomaticMainKeepsItsChoiceNearTheBoundary_data() {
    QTest::addColumn<QList<double>>("phases");  // degrees
    QTest::addColumn<QString>("kinds");         // L, C or R, one per phase
    QTest::newRow("coil losing its Q") << QList<double>{45, 10, 5, 10, 13} << "LLRRL";
    QTest::newRow("capacitor side") << QList<double>{-80, -9, -7.9, -11.9, -12.1} << "CCRRC";
    QTest::newRow("first reading splits at 10 degrees") << QList<double>{9.9, 11} << "RR";
    QTest::newRow("first reading above 10 degrees") << QList<double>{10.1, 9} << "LL";
    QTest::newRow("resistor through zero") << QList<double>{1, -1, 0.5} << "RRR";
}

void PartReadingTest::AutomaticMainKeepsItsChoiceNearTheBoundary() {
    QFETCH(QList<double>, phases);
    QFETCH(QString, kinds);
    AutoChoiceState state;
    QString seen;
    for (const double p : phases) {
        const PartReading r =
            ReadPart(std::polar(10.0, p * std::numbers::pi / 180.0), 0.0, 1000.0, {}, state);
        seen += r.mainKind == Quantity::Inductance    ? QLatin1Char('L')
                : r.mainKind == Quantity::Capacitance ? QLatin1Char('C')
                                                      : QLatin1Char('R');
    }
    QCOMPARE(seen, kinds);
}

// The name of a resistance depends on model and main kind: ESR for a series capacitor, Rs for a
// series coil, Rp in parallel. D and Q have no unit.
void PartReadingTest::NamesQuantitiesAsBenchMetersDo_data() {
    QTest::addColumn<Quantity>("kind");
    QTest::addColumn<PartModel>("model");
    QTest::addColumn<Quantity>("mainKind");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("unit");
    const auto s = PartModel::Series;
    const auto p = PartModel::Parallel;
    QTest::newRow("ESR of a capacitor")
        << Quantity::Resistance << s << Quantity::Capacitance << "ESR"
        << "\u03a9";
    QTest::newRow("Rs of a coil") << Quantity::Resistance << s << Quantity::Inductance << "Rs"
                                  << "\u03a9";
    QTest::newRow("Rp") << Quantity::Resistance << p << Quantity::Capacitance << "Rp"
                        << "\u03a9";
    QTest::newRow("Cp") << Quantity::Capacitance << p << Quantity::Capacitance << "Cp"
                        << "F";
    QTest::newRow("Ls") << Quantity::Inductance << s << Quantity::Inductance << "Ls"
                        << "H";
    QTest::newRow("Xp") << Quantity::Reactance << p << Quantity::Resistance << "Xp"
                        << "\u03a9";
    QTest::newRow("D") << Quantity::Dissipation << s << Quantity::Capacitance << "D"
                       << "";
    QTest::newRow("Q") << Quantity::Quality << p << Quantity::Inductance << "Q"
                       << "";
}

void PartReadingTest::NamesQuantitiesAsBenchMetersDo() {
    QFETCH(Quantity, kind);
    QFETCH(PartModel, model);
    QFETCH(Quantity, mainKind);
    QFETCH(QString, symbol);
    QFETCH(QString, unit);
    QCOMPARE(QString::fromStdString(QuantitySymbol(kind, model, mainKind)), symbol);
    QCOMPARE(QString::fromStdString(QuantityUnit(kind)), unit);
}

// Runs the test class without creating an application object.
QTEST_APPLESS_MAIN(PartReadingTest)
#include "part_reading_test.moc"
