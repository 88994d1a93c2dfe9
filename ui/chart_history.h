#pragma once

#include <array>
#include <complex>

#include "engine/part_reading.h"
#include "engine/vector_reading.h"

class StripChart;

// What the strip chart plots: the first tone's main quantity in its model.
struct ChartQuantity {
    Quantity kind = Quantity::Resistance;
    PartModel model = PartModel::Series;
    bool operator==(const ChartQuantity&) const = default;
};

// The blocks of the last minute that the strip chart may have to draw again (after Hold, or
// when the plotted quantity changes), in a ring of fixed size: keeping them allocates nothing.
class ChartHistory {
  public:
    static constexpr int kCapacity = 1024;

    // One block as the chart needs it.
    struct Entry {
        double elapsed = 0.0;    // seconds since Start
        ChartQuantity quantity;  // what the first tone read as
        std::complex<double> z[VECTOR_TONES];
        double uncertainty[VECTOR_TONES] = {};
        double frequency[VECTOR_TONES] = {};
    };

    // Forgets every block. UI thread.
    void Clear() { start_ = count_ = 0; }
    // Keeps `entry`, and forgets those more than a minute older (or the oldest, when full).
    // UI thread.
    void Push(const Entry& entry);
    // Blocks kept. UI thread.
    int Count() const { return count_; }

    // Plots both tones of `entry` as `quantity` on `chart`. UI thread.
    static void Plot(const Entry& entry, const ChartQuantity& quantity, StripChart& chart);
    // Starts `chart` afresh with `quantity` and plots every kept block that read as it.
    // UI thread.
    void Replot(const ChartQuantity& quantity, StripChart& chart) const;

  private:
    const Entry& At(int i) const { return ring_[(start_ + i) % kCapacity]; }

    std::array<Entry, kCapacity> ring_{};
    int start_ = 0;
    int count_ = 0;
};
