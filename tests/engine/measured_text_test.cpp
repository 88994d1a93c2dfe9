// How a measured value is written at the digits its uncertainty supports, and how typed values
// such as "4.7k" or "10 mH" are read.
#include <QTest>
#include <cmath>
#include <limits>

#include "engine/measured_text.h"
#include "engine/quantity_text.h"

// Registers the enums so they can serve as test data columns.
Q_DECLARE_METATYPE(PrefixStyle)
Q_DECLARE_METATYPE(TypedUnit)

class MeasuredTextTest : public QObject {
    Q_OBJECT

  private slots:
    void WritesTheDigitsTheUncertaintySupports_data();
    void WritesTheDigitsTheUncertaintySupports();
    void JoinsValueUncertaintyAndUnit_data();
    void JoinsValueUncertaintyAndUnit();
    void ReadsTypedQuantities_data();
    void ReadsTypedQuantities();
};

// Each row gives a value, an uncertainty and a prefix style, and the expected value digits,
// uncertainty digits and prefix.
void MeasuredTextTest::WritesTheDigitsTheUncertaintySupports_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("uncertainty");
    QTest::addColumn<PrefixStyle>("style");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("uncertaintyText");
    QTest::addColumn<QString>("prefix");
    const auto si = PrefixStyle::Si;
    const auto plain = PrefixStyle::None;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In mH the uncertainty is 0.0034, which is two significant digits, so the value is cut at the
    // same fourth decimal: 10.0123.
    QTest::newRow("coil in mH") << 10.0123456e-3 << 3.4e-6 << si << "10.0123"
                                << "0.0034"
                                << "m";
    // In k the uncertainty 0.26 becomes 0.00026, five decimals, so 1.2345 gains a trailing zero to
    // become 1.23450.
    QTest::newRow("kilohm") << 1234.5 << 0.26 << si << "1.23450"
                            << "0.00026"
                            << "k";
    QTest::newRow("trailing zero kept") << 4.7e-6 << 1.0e-9 << si << "4.7000"
                                        << "0.0010"
                                        << "\u00b5";
    // 0.0996 rounded to two significant digits is 0.10, ending at hundredths, so the value gets
    // two decimals; 0.0994 becomes 0.099, and the value gets three.
    QTest::newRow("uncertainty 0.0996 rounds to 0.10") << 5.0 << 0.0996 << si << "5.00"
                                                       << "0.10"
                                                       << "";
    QTest::newRow("uncertainty 0.0994 stays 0.099") << 5.0 << 0.0994 << si << "5.000"
                                                    << "0.099"
                                                    << "";
    QTest::newRow("negative") << -1.23e-3 << 2.0e-5 << si << "-1.230"
                              << "0.020"
                              << "m";
    // The uncertainty of 50 m sets the units place, where -0.4 m rounds to zero and is written as
    // "0", not "-0".
    QTest::newRow("rounds to zero without a sign") << -0.0004 << 0.05 << si << "0"
                                                   << "50"
                                                   << "m";
    QTest::newRow("uncertainty larger than value") << 0.3 << 5.0 << si << "0.3"
                                                   << "5.0"
                                                   << "";
    // The prefix follows the larger of value and uncertainty: 1500 selects k, and 0.02 is then
    // 0.00002 k, which rounds to 0.0.
    QTest::newRow("prefix of the larger") << 0.02 << 1500.0 << si << "0.0"
                                          << "1.5"
                                          << "k";
    // 999.99996 is under 1000, but rounding at the seventh decimal carries it to 1000, so the text
    // moves to k and keeps seven decimals.
    QTest::newRow("value rounds up into the next prefix")
        << 999.99996 << 0.00005 << si << "1.0000000"
        << "0.0000001"
        << "k";
    // Without a usable uncertainty (zero, infinite or NaN) the value gets five significant digits
    // and the uncertainty text stays empty.
    QTest::newRow("no uncertainty: five digits") << 1234.5678 << 0.0 << si << "1.2346"
                                                 << ""
                                                 << "k";
    QTest::newRow("infinite uncertainty: five digits") << 0.5 << inf << si << "500.00"
                                                       << ""
                                                       << "m";
    QTest::newRow("NaN uncertainty: five digits") << 0.5 << nan << si << "500.00"
                                                  << ""
                                                  << "m";
    // A tiny uncertainty is limited to seven significant digits of value, and the uncertainty is
    // shown as one unit of the last digit.
    QTest::newRow("never more than seven digits") << 1.0 << 1e-12 << si << "1.000000"
                                                  << "0.000001"
                                                  << "";
    QTest::newRow("zero, no uncertainty") << 0.0 << 0.0 << si << "0"
                                          << ""
                                          << "";
    // Without prefixes, the uncertainty of 30 sets whole units, so 12345.6 becomes 12346.
    QTest::newRow("whole units") << 12345.6 << 30.0 << plain << "12346"
                                 << "30"
                                 << "";
    // An uncertainty of 2500 sets the hundreds place, and the digits below it are written as zeros
    // rather than an exponent.
    QTest::newRow("coarse: trailing zeros") << 123456.0 << 2500.0 << plain << "123500"
                                            << "2500"
                                            << "";
    QTest::newRow("phase in degrees") << 51.4867 << 0.0123 << plain << "51.487"
                                      << "0.012"
                                      << "";
    QTest::newRow("small D without prefix") << 0.00123 << 0.00004 << plain << "0.001230"
                                            << "0.000040"
                                            << "";
    QTest::newRow("open leads in gigaohm") << 2.5e9 << 3e7 << si << "2.500"
                                           << "0.030"
                                           << "G";
    QTest::newRow("picofarad") << 22.0e-12 << 0.15e-12 << si << "22.00"
                               << "0.15"
                               << "p";
    // 3e-18 is 0.003 f; no smaller prefix is used, so it gets five significant digits as
    // 0.0030000.
    QTest::newRow("below femto stays femto") << 3e-18 << 0.0 << si << "0.0030000"
                                             << ""
                                             << "f";
    // A non-finite value becomes an em dash with no uncertainty and no prefix.
    QTest::newRow("not finite") << nan << 1.0 << si << "\u2014"
                                << ""
                                << "";
    QTest::newRow("infinite") << inf << 1.0 << si << "\u2014"
                              << ""
                              << "";
}

void MeasuredTextTest::WritesTheDigitsTheUncertaintySupports() {
    QFETCH(double, value);
    QFETCH(double, uncertainty);
    QFETCH(PrefixStyle, style);
    QFETCH(QString, text);
    QFETCH(QString, uncertaintyText);
    QFETCH(QString, prefix);
    const MeasuredText t = FormatMeasured(value, uncertainty, style);
    QCOMPARE(QString::fromStdString(t.value), text);
    QCOMPARE(QString::fromStdString(t.uncertainty), uncertaintyText);
    QCOMPARE(QString::fromStdString(t.prefix), prefix);
}

// Each row gives the value, the uncertainty and the unit, and the whole text JoinMeasured is
// expected to build with SI prefixes.
void MeasuredTextTest::JoinsValueUncertaintyAndUnit_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("uncertainty");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("joined");
    // The layout is value, "±", uncertainty, a space, then the prefix and unit written together.
    QTest::newRow("with uncertainty") << 10.0123456e-3 << 3.4e-6 << "H"
                                      << "10.0123 \u00b1 0.0034 mH";
    QTest::newRow("without") << 1234.5678 << 0.0 << "\u03a9"
                             << "1.2346 k\u03a9";
    // 0.5 Ω with 0.01 Ω is 500 mΩ with 10 mΩ, and the prefix goes in front of the unit.
    QTest::newRow("prefix before the unit") << 0.5 << 0.01 << "\u03a9"
                                            << "500 \u00b1 10 m\u03a9";
    // With neither prefix nor unit, nothing follows the uncertainty, not even a space.
    QTest::newRow("no unit") << 2.5 << 0.1 << ""
                             << "2.50 \u00b1 0.10";
    // A non-finite value drops the unit too, leaving only the dash.
    QTest::newRow("not finite: no unit") << std::nan("") << 0.01 << "H"
                                         << "\u2014";
}

void MeasuredTextTest::JoinsValueUncertaintyAndUnit() {
    QFETCH(double, value);
    QFETCH(double, uncertainty);
    QFETCH(QString, unit);
    QFETCH(QString, joined);
    const std::string text =
        JoinMeasured(FormatMeasured(value, uncertainty, PrefixStyle::Si), unit.toStdString());
    QCOMPARE(QString::fromStdString(text), joined);
}

// Each row gives the typed text, whether it parses, and the value in base units and the unit it
// should yield.
void MeasuredTextTest::ReadsTypedQuantities_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<double>("value");
    QTest::addColumn<TypedUnit>("unit");
    const auto none = TypedUnit::None;
    QTest::newRow("plain") << "100" << true << 100.0 << none;
    QTest::newRow("kilo") << "4.7k" << true << 4700.0 << none;
    // K and k both mean kilo, while M (mega) and m (milli) are told apart by case.
    QTest::newRow("capital K") << "10K" << true << 10000.0 << none;
    QTest::newRow("mega") << "1M" << true << 1e6 << none;
    QTest::newRow("milli") << "10m" << true << 10e-3 << none;
    QTest::newRow("milli-henry with spaces") << " 10 mH " << true << 10e-3 << TypedUnit::Henry;
    QTest::newRow("nanofarad") << "100nF" << true << 100e-9 << TypedUnit::Farad;
    QTest::newRow("micro as u") << "10u" << true << 10e-6 << none;
    QTest::newRow("micro sign") << "10\u00b5F" << true << 10e-6 << TypedUnit::Farad;
    QTest::newRow("greek mu") << "10\u03bcF" << true << 10e-6 << TypedUnit::Farad;
    // A lone F is read as the farad unit, but a lone f is the femto prefix.
    QTest::newRow("F alone is farad") << "2F" << true << 2.0 << TypedUnit::Farad;
    QTest::newRow("f is femto") << "2f" << true << 2e-15 << none;
    QTest::newRow("omega") << "2.2 k\u03a9" << true << 2200.0 << TypedUnit::Ohm;
    QTest::newRow("ohm sign") << "47\u2126" << true << 47.0 << TypedUnit::Ohm;
    QTest::newRow("ohm in letters") << "100 ohm" << true << 100.0 << TypedUnit::Ohm;
    // "mohms" is milli plus the plural of ohm: 50 mΩ reads as 0.05.
    QTest::newRow("milliohm") << "50 mohms" << true << 0.05 << TypedUnit::Ohm;
    QTest::newRow("kilohertz") << "1 kHz" << true << 1000.0 << TypedUnit::Hertz;
    // Grams are the base unit, so 0.5 kg reads as 500.
    QTest::newRow("kilograms") << "0.5kg" << true << 500.0 << TypedUnit::Gram;
    QTest::newRow("milliseconds") << "20ms" << true << 0.02 << TypedUnit::Second;
    // A comma is accepted as the decimal separator.
    QTest::newRow("decimal comma") << "2,2u" << true << 2.2e-6 << none;
    QTest::newRow("exponent") << "1e-6" << true << 1e-6 << none;
    QTest::newRow("plus sign") << "+5" << true << 5.0 << none;
    QTest::newRow("negative reads") << "-5" << true << -5.0 << none;
    QTest::newRow("empty") << "" << false << 0.0 << none;
    QTest::newRow("no number") << "mH" << false << 0.0 << none;
    QTest::newRow("unknown unit") << "10 V" << false << 0.0 << none;
    // These texts are refused: two prefixes, digits after a prefix, a unit outside the list, no
    // number, or an infinite value.
    QTest::newRow("two prefixes") << "10 kk" << false << 0.0 << none;
    QTest::newRow("digits after the prefix") << "4k7" << false << 0.0 << none;
    QTest::newRow("infinity") << "inf" << false << 0.0 << none;
}

void MeasuredTextTest::ReadsTypedQuantities() {
    QFETCH(QString, text);
    QFETCH(bool, reads);
    QFETCH(double, value);
    QFETCH(TypedUnit, unit);
    TypedQuantity typed;
    // Value and unit are only compared when the text parses.
    QCOMPARE(ParseQuantity(text.toStdString(), typed), reads);
    if (reads) {
        // The tolerance is relative because products such as 4.7 × 1000 may differ from the
        // literal in the last bits; a zero expected value would need exact equality.
        QVERIFY2(std::fabs(typed.value - value) <= 1e-12 * std::fabs(value),
                 qPrintable(QString::number(typed.value, 'g', 17)));
        QCOMPARE(typed.unit, unit);
    }
}

QTEST_APPLESS_MAIN(MeasuredTextTest)
#include "measured_text_test.moc"
