#pragma once

#include <QChartView>
#include <QString>

class QAreaSeries;
class QLineSeries;
class QValueAxis;

// The main value at each tone over the last minute, each with its uncertainty band. Points are
// appended at the right and dropped at the left, so a running chart keeps its series' storage.
class StripChart : public QChartView {
    Q_OBJECT

  public:
    static constexpr double kSpanSeconds = 60.0;
    static constexpr int kTones = 2;

    explicit StripChart(QWidget* parent = nullptr);

    // Names what is plotted ("Ls", "H") and forgets every point; the next point sets the
    // axis' SI prefix. UI thread.
    void Restart(const QString& symbol, const QString& unit);
    // Names the tones in the legend ("100 Hz"). UI thread.
    void SetToneNames(const QString& first, const QString& second);
    // Adds a point of `tone` at `seconds` since Start, in SI units. Points come in time order.
    // UI thread.
    void Add(int tone, double seconds, double value, double uncertainty);
    // Ends the time axis at `seconds` (the first minute shows whole), drops points older than a
    // minute and fits the value axis to what is left. UI thread.
    void ScrollTo(double seconds);

    // Points of a tone now plotted. UI thread.
    int PointCount(int tone) const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    struct ToneSeries {
        QLineSeries* value = nullptr;
        QLineSeries* upper = nullptr;
        QLineSeries* lower = nullptr;
        QAreaSeries* band = nullptr;
    };
    void ApplyPalette();
    void FitValueAxis();
    void NameValueAxis();

    ToneSeries tones_[kTones];
    QValueAxis* timeAxis_ = nullptr;
    QValueAxis* valueAxis_ = nullptr;
    QString symbol_, unit_;
    bool haveScale_ = false;
    int prefixExponent_ = 0;
    double scale_ = 1.0;  // SI value x scale_ = plotted value
};
