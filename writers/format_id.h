#pragma once

// A format of the list.
enum class FormatId { Text, Csv, Json, Zma };

// The kinds of data a format can write, as bits of FormatEntry::kinds.
enum class DataKind : unsigned {
    Reading = 1u << 0,         // a two-tone or vector reading (measure, analyze, simulate)
    SweepCurve = 1u << 1,      // a sweep's points (the sweep commands, the sweep window's Export)
    ParameterSheet = 1u << 2,  // a fitted driver's values in a file of their own (--parameters)
    ReadoutLog = 1u << 3,      // the precision readout's log of every block
    DeviceList = 1u << 4,      // qx-cli devices
};
