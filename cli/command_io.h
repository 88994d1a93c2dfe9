#pragma once

#include <iostream>

#include "engine/unit_text.h"

// The streams a command talks through: the terminal in the executable, strings in the tests.
struct CommandIo {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;       // progress redraws one line only on a terminal
    Charset charset = Charset::Utf8;  // how units are spelled; RunCli takes it from the locale
};
