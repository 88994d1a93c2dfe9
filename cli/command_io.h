#pragma once

#include <iostream>

// The streams a command talks through: the terminal in the executable, strings in the tests.
struct CommandIo {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;  // progress redraws one line only on a terminal
};
