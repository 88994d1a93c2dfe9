/*
 * Keeps recent blocks in a fixed ring so the strip chart can be redrawn. Push appends a block and
 * trims the ring by age. Replot restarts the chart and feeds each matching block to Plot, which
 * reads both tones' impedances as the chart's quantity.
 */
#include "ui/chart_history.h"

#include <QString>

#include "ui/strip_chart.h"

void ChartHistory::Push(const Entry& entry) {
    // When the ring is full the oldest entry is dropped first, so the write slot start_ + count_
    // never lands on a live entry.
    if (count_ == kCapacity) {
        start_ = (start_ + 1) % kCapacity;
        --count_;
    }
    ring_[(start_ + count_) % kCapacity] = entry;
    ++count_;
    // Trims from the front by age: with a 60 s span, pushing a block at 100 s drops every kept
    // block before 40 s.
    while (count_ > 0 && At(0).elapsed < entry.elapsed - StripChart::kSpanSeconds) {
        start_ = (start_ + 1) % kCapacity;
        --count_;
    }
}

// The model and main quantity are fixed from the chart's quantity, so every block plots in the
// same unit; the auto-choice state is thrown away on each call.
void ChartHistory::Plot(const Entry& entry, const ChartQuantity& quantity, StripChart& chart) {
    PartChoices fixed;
    fixed.model = quantity.model == PartModel::Series ? ModelChoice::Series : ModelChoice::Parallel;
    fixed.main = quantity.kind == Quantity::Inductance    ? MainChoice::Inductance
                 : quantity.kind == Quantity::Capacitance ? MainChoice::Capacitance
                                                          : MainChoice::Resistance;
    for (int t = 0; t < VECTOR_TONES; ++t) {
        AutoChoiceState unused;
        const PartReading p =
            ReadPart(entry.z[t], entry.uncertainty[t], entry.frequency[t], fixed, unused);
        chart.Add(t, entry.elapsed, p.main.value, p.main.uncertainty);
    }
}

void ChartHistory::Replot(const ChartQuantity& quantity, StripChart& chart) const {
    chart.Restart(
        QString::fromStdString(QuantitySymbol(quantity.kind, quantity.model, quantity.kind)),
        QString::fromStdString(QuantityUnit(quantity.kind)));
    for (int i = 0; i < count_; ++i) {
        if (At(i).quantity == quantity) {
            Plot(At(i), quantity, chart);
        }
    }
}
