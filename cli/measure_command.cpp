#include "measure_command.h"

#include "cli_error.h"

int RunMeasure(const std::vector<std::string>&, CommandIo&) {
    throw InputError("measure is not available yet");
}
