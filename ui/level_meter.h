#pragma once

#include <QWidget>

// One input's level as a horizontal bar from -60 to 0 dBFS: the RMS level filled, the peak as a
// mark, red once the peak comes within 1 dB of full scale. Blank until a level is set.
class LevelMeter : public QWidget {
    Q_OBJECT

  public:
    static constexpr double kFloorDbfs = -60.0;
    static constexpr double kOverloadDbfs = -1.0;

    // An empty meter. UI thread.
    explicit LevelMeter(QWidget* parent = nullptr);

    // Shows a block's levels; -infinity (silence) shows an empty bar. UI thread.
    void SetLevels(double peakDbfs, double rmsDbfs);
    // Blanks the meter. UI thread.
    void Clear();

    // Whether it shows a level, and which. UI thread.
    bool Showing() const { return showing_; }
    double PeakDbfs() const { return peak_; }
    double RmsDbfs() const { return rms_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool showing_ = false;
    double peak_ = 0.0;
    double rms_ = 0.0;
};
