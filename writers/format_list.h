#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/unit_text.h"
#include "writers/device_list.h"
#include "writers/format_id.h"
#include "writers/sweep_report.h"
#include "writers/sweep_text.h"

// The one list of output formats. qx-cli's --format (its help, its choices and their error,
// the completion's words), the choice of a format by an output file's name, and the windows'
// file dialogs all read it: a new format is its own file of writers and one entry in
// format_list.cpp.

// Writes a sweep's points (and the driver's values unless `curveAlone`) for `charset`.
using SweepWriter = SweepText (*)(const SweepReport& report, Charset charset, bool curveAlone);
// Writes a fitted driver's values as a file's whole text for `charset`.
using SheetWriter = std::string (*)(const SweepReport& report, Charset charset);

struct ReadingStyle;  // reading_format.h
struct VectorStyle;   // vector_format.h

// One format: its names and what it writes.
struct FormatEntry {
    FormatId id;
    const char* name;                   // as typed after --format
    const char* extension;              // of its files, lower case, without the dot
    const char* caption;                // a file dialog's name for its files
    unsigned kinds;                     // DataKind bits
    bool readsBack;                     // ParseSweepFile reads the curves it writes
    SweepWriter sweep;                  // with DataKind::SweepCurve, else null
    SheetWriter sheet;                  // with DataKind::ParameterSheet, else null
    const ReadingStyle* readings;       // with DataKind::Reading: a two-tone run, else null
    const VectorStyle* vectorReadings;  // with DataKind::Reading: a vector run, else null
    DeviceListWriter devices;           // with DataKind::DeviceList, else null
};

// Every format, in the order help texts and dialogs list them. Any thread.
const std::vector<FormatEntry>& Formats();

// The entry of `id`. Any thread.
const FormatEntry& FormatOf(FormatId id);

// Whether `entry` writes `kind`. Any thread.
bool Writes(const FormatEntry& entry, DataKind kind);

// The formats that write `kind`, in list order. Any thread.
std::vector<const FormatEntry*> FormatsFor(DataKind kind);

// The format named `name` (as typed after --format) that writes `kind`; null when none. Any
// thread.
const FormatEntry* FindFormat(std::string_view name, DataKind kind);

// The format whose extension ends `path` (any case) and that writes `kind`; null when none.
// Any thread.
const FormatEntry* FormatForPath(std::string_view path, DataKind kind);

// The names of the formats of `kind` joined by `separator`: "text|csv|json". Any thread.
std::string FormatNames(DataKind kind, std::string_view separator);

// The names as a sentence's list: "text, csv or json". Any thread.
std::string FormatChoices(DataKind kind);

// A file dialog's filter of the formats of `kind` that have files: "CSV files (*.csv);;..."
// with `more` (such as "PNG images (*.png)") after them and "All files (*)" last when
// `allFiles`. Any thread.
std::string FileDialogFilter(DataKind kind, const std::vector<std::string>& more = {},
                             bool allFiles = true);

// A file dialog's filter for reading curves back: `caption` with the patterns of every format
// whose curves ParseSweepFile reads ("Impedance curves (*.txt *.csv *.zma)"), then "All files
// (*)". Any thread.
std::string ReadBackFilter(std::string_view caption);
