#pragma once

#include <string>

#include "writers/format_list.h"

// The format named after --format for data of `kind`, from the one list of formats; throws
// UsageError naming the choices ("--format must be text, csv or json, not 'xml'"), and the
// nearest one when the name is a slip of it. Main thread, after Parse.
const FormatEntry& ResolveFormat(const std::string& name, DataKind kind);
