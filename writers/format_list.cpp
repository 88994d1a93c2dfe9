/*
 * Holds the single table of output formats and answers questions about it: which formats write a
 * kind of data, which one a name or a file extension picks, and how their names read in help texts
 * and file dialogs. Every lookup walks FormatsFor, which keeps the table's order, so the first
 * matching entry wins and every list comes out in the same order.
 */
#include "writers/format_list.h"

#include <algorithm>
#include <cctype>

#include "writers/csv_format.h"
#include "writers/json_format.h"
#include "writers/text_format.h"
#include "writers/zma_format.h"

namespace {

// ORs the kinds into one bit mask at compile time: Reading and SweepCurve give 0b11.
constexpr unsigned Kinds(std::initializer_list<DataKind> kinds) {
    unsigned bits = 0;
    for (DataKind kind : kinds) {
        bits |= static_cast<unsigned>(kind);
    }
    return bits;
}

using K = DataKind;

}  // namespace

// The function-local static is built once, on the first call, and C++ makes that initialization
// thread safe; a null writer marks a kind the format does not write.
const std::vector<FormatEntry>& Formats() {
    // One line per format. The readout's log is written in readout_log_format.
    static const std::vector<FormatEntry> kFormats = {
        {FormatId::Text, "text", "txt", "Text files",
         Kinds({K::Reading, K::SweepCurve, K::ParameterSheet, K::DeviceList}), true, &TextSweep,
         &TextSheet, &kTextReadings, &kTextVectorReadings, &TextDeviceList},
        {FormatId::Csv, "csv", "csv", "CSV files",
         Kinds({K::Reading, K::SweepCurve, K::ReadoutLog}), true, &CsvSweep, nullptr, &kCsvReadings,
         &kCsvVectorReadings, nullptr},
        {FormatId::Json, "json", "json", "JSON files",
         Kinds({K::Reading, K::SweepCurve, K::ParameterSheet, K::DeviceList}), false, &JsonSweep,
         &JsonSheetFile, &kJsonReadings, &kJsonVectorReadings, &JsonDeviceList},
        {FormatId::Zma, "zma", "zma", "ZMA curves", Kinds({K::SweepCurve}), true, &ZmaSweep,
         nullptr, nullptr, nullptr, nullptr},
    };
    return kFormats;
}

const FormatEntry& FormatOf(FormatId id) {
    const std::vector<FormatEntry>& list = Formats();
    // Each FormatId value has an entry in the table, so the search finds one for every id.
    return *std::find_if(list.begin(), list.end(),
                         [id](const FormatEntry& entry) { return entry.id == id; });
}

bool Writes(const FormatEntry& entry, DataKind kind) {
    return (entry.kinds & static_cast<unsigned>(kind)) != 0;
}

std::vector<const FormatEntry*> FormatsFor(DataKind kind) {
    std::vector<const FormatEntry*> found;
    for (const FormatEntry& entry : Formats()) {
        if (Writes(entry, kind)) {
            found.push_back(&entry);
        }
    }
    return found;
}

const FormatEntry* FindFormat(std::string_view name, DataKind kind) {
    for (const FormatEntry* entry : FormatsFor(kind)) {
        // Names compare exactly, case included, and only among formats that write `kind`: "zma"
        // with Reading gives null.
        if (name == entry->name) {
            return entry;
        }
    }
    return nullptr;
}

const FormatEntry* FormatForPath(std::string_view path, DataKind kind) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a directory: "out.d/result" has no extension and
    // gives null.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return nullptr;
    }
    // Lowercases the text after the last dot: "run.CSV" gives "csv", while "file." gives an empty
    // suffix that matches nothing.
    std::string suffix(path.substr(dot + 1));
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const FormatEntry* entry : FormatsFor(kind)) {
        if (suffix == entry->extension) {
            return entry;
        }
    }
    return nullptr;
}

std::string FormatNames(DataKind kind, std::string_view separator) {
    std::string names;
    for (const FormatEntry* entry : FormatsFor(kind)) {
        names += (names.empty() ? std::string() : std::string(separator)) + entry->name;
    }
    return names;
}

std::string FormatChoices(DataKind kind) {
    const std::vector<const FormatEntry*> formats = FormatsFor(kind);
    std::string text;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        // The first name has no separator and the last gets " or ": one format gives just its
        // name, two give "text or csv".
        text += i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ";
        text += formats[i]->name;
    }
    return text;
}

std::string FileDialogFilter(DataKind kind, const std::vector<std::string>& more, bool allFiles) {
    std::vector<std::string> filters;
    for (const FormatEntry* entry : FormatsFor(kind)) {
        filters.push_back(std::string(entry->caption) + " (*." + entry->extension + ")");
    }
    filters.insert(filters.end(), more.begin(), more.end());
    if (allFiles) {
        filters.push_back("All files (*)");
    }
    std::string text;
    for (const std::string& filter : filters) {
        // Qt's file dialogs separate filters with ";;".
        text += (text.empty() ? "" : ";;") + filter;
    }
    return text;
}

std::string ReadBackFilter(std::string_view caption) {
    std::string patterns;
    for (const FormatEntry& entry : Formats()) {
        // Takes every format that reads back, whatever the kind: text, csv and zma give "*.txt
        // *.csv *.zma".
        if (entry.readsBack) {
            patterns += (patterns.empty() ? "*." : " *.") + std::string(entry.extension);
        }
    }
    return std::string(caption) + " (" + patterns + ");;All files (*)";
}
