/*
 * Turns a --format name into its entry for one kind of data, or throws a usage error listing that
 * kind's choices.
 */
#include "cli/format_option.h"

#include <vector>

#include "cli/cli_error.h"
#include "cli/command_line.h"

const FormatEntry& ResolveFormat(const std::string& name, DataKind kind) {
    if (const FormatEntry* entry = FindFormat(name, kind)) {
        return *entry;
    }
    std::vector<std::string> names;
    for (const FormatEntry* entry : FormatsFor(kind)) {
        names.push_back(entry->name);
    }
    // An empty result leaves the "did you mean" hint off.
    const std::string nearest = NearestWord(name, names);
    throw UsageError("--format must be " + FormatChoices(kind) + ", not '" + name + "'" +
                     (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
}
