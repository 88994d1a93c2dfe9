#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
    // Past a file size limit a write fails with an error the commands report (and then remove
    // the file they were writing), instead of the signal ending the program on the spot.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    CommandIo io{std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
    return RunCli(args, io);
}
