#pragma once

#include <string>

// What a sweep writer makes: the text for the output, and what goes beside it (on qx-cli's
// error stream) so that the output stays one plain table.
struct SweepText {
    std::string body;
    std::string aside;  // empty for most formats
};
