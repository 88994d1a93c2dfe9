// How the dialog's fields write and read numbers, and how settings become stored integers.
#include <QTest>
#include <cmath>
#include <limits>

#include "ui/dialog_settings.h"
#include "ui/number_format.h"

// Each behaviour pairs a _data slot with a test slot of the same name, and QTest runs the test
// slot once for every row.
class NumberFormatTest : public QObject {
    Q_OBJECT

  private slots:
    void WritesLikePrintfWithThreeExponentDigits_data();
    void WritesLikePrintfWithThreeExponentDigits();
    void ReadsByTheStrtodRules_data();
    void ReadsByTheStrtodRules();
    void ReadsOnlyTheFirst31Characters();
    void StoresTheLow32BitsOfTheIntegerPart_data();
    void StoresTheLow32BitsOfTheIntegerPart();
};

// Values print with up to 15 significant digits, so 2/3 becomes ...667. Numbers of 1e15 or more
// and below 0.0001 switch to exponent form. A short exponent is padded to three digits (1e-005),
// and a three-digit exponent is kept as it is.
void NumberFormatTest::WritesLikePrintfWithThreeExponentDigits_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer") << 100.0 << "100";
    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("decimals") << 123.456 << "123.456";
    QTest::newRow("err overflow") << 999999.0 << "999999";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("missing R serial") << -0.001 << "-0.001";
    QTest::newRow("small: exponent padded") << 0.00001 << "1e-005";
    QTest::newRow("last plain small") << 0.0001 << "0.0001";
    QTest::newRow("15 digits stay plain") << 123456789012345.0 << "123456789012345";
    QTest::newRow("1e15 goes exponent") << 1e15 << "1e+015";
    QTest::newRow("15 significant digits") << 1.0 / 3.0 << "0.333333333333333";
    QTest::newRow("rounded to 15 digits") << 2.0 / 3.0 << "0.666666666666667";
    QTest::newRow("three-digit exponent kept") << 1.5e-300 << "1.5e-300";
    QTest::newRow("negative exponent form") << -2.5e20 << "-2.5e+020";
}

void NumberFormatTest::WritesLikePrintfWithThreeExponentDigits() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FormatFieldNumber(value), text);
}

// Spaces or tabs around a single number are accepted. "-0" and ".0" are refused even though they
// are numbers, and so are empty text, trailing letters, two numbers and a decimal comma.
void NumberFormatTest::ReadsByTheStrtodRules_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<double>("value");
    QTest::newRow("spaces around") << " 12.5 " << true << 12.5;
    QTest::newRow("tabs around") << "\t7\t" << true << 7.0;
    QTest::newRow("zero") << "0" << true << 0.0;
    QTest::newRow("zero with decimals") << "0.000" << true << 0.0;
    QTest::newRow("exponent") << "1e-005" << true << 1e-5;
    QTest::newRow("negative") << "-3.25" << true << -3.25;
    QTest::newRow("plus sign") << "+4" << true << 4.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("only spaces") << "   " << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("negative zero") << "-0" << false << 0.0;
    QTest::newRow("zero without leading digit") << ".0" << false << 0.0;
    QTest::newRow("trailing letters") << "12abc" << false << 0.0;
    QTest::newRow("two numbers") << "1 2" << false << 0.0;
    QTest::newRow("decimal comma") << "1,5" << false << 0.0;
}

void NumberFormatTest::ReadsByTheStrtodRules() {
    QFETCH(QString, text);
    QFETCH(bool, passes);
    QFETCH(double, value);
    // -777 is a value that no row expects, so a failed read that wrote anything into it is caught.
    double read = -777.0;
    QCOMPARE(ParseFieldNumber(text, read), passes);
    QCOMPARE(read, passes ? value : -777.0);  // a failed read leaves the value alone
}

void NumberFormatTest::ReadsOnlyTheFirst31Characters() {
    double read = 0.0;
    // Junk from the 32nd character on is never seen.
    QVERIFY(ParseFieldNumber(QStringLiteral("5") + QString(30, QLatin1Char(' ')) + "x", read));
    QCOMPARE(read, 5.0);
    // A number cut at 31 characters is read as cut.
    QVERIFY(ParseFieldNumber(QString(31, QLatin1Char('1')) + "9", read));
    QCOMPARE(read, 1111111111111111111111111111111.0);
}

// The integer part is truncated toward zero and its low 32 bits are kept as a signed value.
// 4294967295 is 2^32 - 1 and stores as -1. 4294967297.5 truncates to 2^32 + 1 and stores as 1.
// Values beyond 64 bits, NaN and infinity all store 0.
void NumberFormatTest::StoresTheLow32BitsOfTheIntegerPart_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<qint32>("stored");
    QTest::newRow("R serial 100 ohm in milliohms") << 100000.0 << 100000;
    QTest::newRow("truncated, not rounded") << 100.7 << 100;
    QTest::newRow("toward zero when negative") << -0.9 << 0;
    QTest::newRow("negative") << -1.0 << -1;
    QTest::newRow("largest unsigned") << 4294967295.0 << -1;
    QTest::newRow("wraps at 2^32") << 4294967297.5 << 1;
    QTest::newRow("beyond 64 bits") << 1e300 << 0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 0;
}

void NumberFormatTest::StoresTheLow32BitsOfTheIntegerPart() {
    QFETCH(double, value);
    QFETCH(qint32, stored);
    QCOMPARE(LowBitsOfIntegerPart(value), stored);
}

// QTEST_APPLESS_MAIN runs the slots without creating a QApplication, since these functions need no
// widgets.
QTEST_APPLESS_MAIN(NumberFormatTest)
#include "number_format_test.moc"
