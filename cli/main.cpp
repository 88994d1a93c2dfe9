#include <fcntl.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/cli_app.h"
#include "cli/descriptor_output.h"

int main(int argc, char** argv) {
    // Past a file size limit a write fails with an error the commands report (and then remove
    // the file they were writing), instead of the signal ending the program on the spot.
    std::signal(SIGXFSZ, SIG_IGN);
    // A standard descriptor that was closed stays taken, by a read-only one that refuses
    // writes, so that no file opened later takes its number and receives the output.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) == -1) {
            ::open("/dev/null", O_RDONLY);
        }
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    DescriptorOutput output(1);
    std::ostream out(&output);
    CommandIo io{std::cin, out, std::cerr, isatty(STDERR_FILENO) == 1};
    return RunCli(args, io);
}
