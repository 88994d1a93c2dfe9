#pragma once

#include <QChartView>
#include <QString>
#include <array>

class QAreaSeries;
class QLineSeries;
class QValueAxis;

// The main value at each tone over the last minute, the first tone's with its uncertainty band
// (a band per tone would hide the other's line and double the drawing). Points are
// appended at the right and dropped at the left, so a running chart keeps its series' storage;
// the series are redrawn once per scroll, not once per point.
class StripChart : public QChartView {
    Q_OBJECT

  public:
    static constexpr double kSpanSeconds = 60.0;
    static constexpr int kTones = 2;
    static constexpr int kBandTone = 0;

    explicit StripChart(QWidget* parent = nullptr);

    // Names what is plotted ("Ls", "H") and forgets every point; the next point sets the
    // axis' SI prefix. UI thread.
    void Restart(const QString& symbol, const QString& unit);
    // Names the tones in the legend ("100 Hz"). UI thread.
    void SetToneNames(const QString& first, const QString& second);
    // Adds a point of `tone` at `seconds` since Start, in SI units; it shows after the next
    // ScrollTo. Points come in time order. UI thread.
    void Add(int tone, double seconds, double value, double uncertainty);
    // Ends the time axis at `seconds` (the first minute shows whole), drops points older than a
    // minute, fits the value axis to what is left when it no longer suits, and redraws.
    // UI thread.
    void ScrollTo(double seconds);

    // Points of a tone now plotted. UI thread.
    int PointCount(int tone) const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    // Both tones' lines and the band's edges.
    std::array<QLineSeries*, 4> AllLines() const;
    void ApplyPalette();
    // Refits the value axis when the values left it or fill too little of it; true when it
    // moved.
    bool FitValueAxis();
    void NameValueAxis();

    QLineSeries* lines_[kTones] = {};
    QLineSeries* upper_ = nullptr;
    QLineSeries* lower_ = nullptr;
    QAreaSeries* band_ = nullptr;
    QValueAxis* timeAxis_ = nullptr;
    QValueAxis* valueAxis_ = nullptr;
    QString symbol_, unit_;
    bool haveScale_ = false;
    bool pending_ = false;  // points added or dropped since the series were last drawn
    int prefixExponent_ = 0;
    double scale_ = 1.0;  // SI value x scale_ = plotted value
};
