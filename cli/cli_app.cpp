/*
 * Dispatches qx-cli's first word to a command's runner and turns what it returns or throws into an
 * exit status with at most one error line. RunCli fixes the charset on `io` first, then calls
 * RunCommand. RunCommand answers help and version itself and otherwise hands the remaining words
 * to a runner, choosing the sweep variant for generate, analyze, calibrate and simulate when
 * TakeSweepFlag reports the flag. A CliError or any other exception, from a runner or from the
 * final output check, ends as one message on `io.err`.
 */
#include "cli/cli_app.h"

#include <exception>

#include "cli/analyze_command.h"
#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "cli/descriptor_output.h"
#include "cli/devices_command.h"
#include "cli/generate_command.h"
#include "cli/measure_command.h"
#include "cli/simulate_command.h"
#include "cli/sweep_commands.h"
#include "cli/sweep_options.h"

namespace {

// Printed for --help, -h or help as the first word; the exit statuses it describes are the
// EXIT_INPUT and EXIT_USAGE values that RunCli returns.
constexpr const char* kHelp =
    "Usage: qx-cli COMMAND [options]\n"
    "\n"
    "The QX impedance meter without a window. It plays two sine tones through the component\n"
    "in series with R serial; the left input sees the line output (drive), the right input the\n"
    "junction (sense). Open and shorted leads calibrate it, then it measures the complex\n"
    "impedance at each tone: |Z|, phase, R, X, L or C, D and Q, each with its expanded\n"
    "uncertainty, corrected also by an optional known resistor (the load step). --method 1\n"
    "or 2 shows the meter's series resistance and inductance or capacitance instead.\n"
    "\n"
    "Commands:\n"
    "  generate   Write the two-tone test signal to a WAV file.\n"
    "  analyze    Measure from WAV recordings of open leads, shorted leads and the device.\n"
    "  measure    Measure live with the sound card.\n"
    "  calibrate  Learn open and short (and load) live and keep them in a calibration file.\n"
    "  simulate   Measure a modelled device on a modelled sound card, no hardware needed.\n"
    "  devices    List the sound devices, with the sample rates each takes.\n"
    "  sweep      Measure |Z| and phase from 20 Hz to 20 kHz live with the default sound card.\n"
    "\n"
    "generate, analyze, simulate and calibrate take --sweep for the impedance sweep: its\n"
    "stimulus, its analysis from recordings, the whole sweep on the modelled card, and its\n"
    "open, short (and load) sweeps kept in a file for `sweep --calibration FILE`.\n"
    "\n"
    "R serial, the frequencies, the channel swap and the sound card (devices, sample rate,\n"
    "output level) default to the meter's stored settings; options override them and never\n"
    "change them.\n"
    "Run 'qx-cli COMMAND --help' for the options of a command, 'qx-cli --version' for the\n"
    "version.\n"
    "Exit status: 0 on success, 1 when a file or the sound card cannot be used, 2 on a usage\n"
    "error. A command that fails after printing readings still exits non-zero, but the\n"
    "readings printed before the error stand: each was whole when it was printed. Output\n"
    "files appear whole or not at all. Warnings (a reading that cannot be right, a stored\n"
    "setting not used) go to stderr and leave the exit status 0; a reading no part gives (a\n"
    "resistance below zero beyond its uncertainty, a device that reads as open leads) and\n"
    "output the system refuses end with exit status 1.\n";

// Runs the command `args` names; its exit status.
int RunCommand(const std::vector<std::string>& args, CommandIo& io) {
    // An empty word list is a usage error (exit 2), not a request for help.
    if (args.empty()) {
        throw UsageError("no command given (see qx-cli --help)");
    }
    const std::string& command = args.front();
    // The words after the command name, passed unchanged to the commands that have no sweep
    // variant.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        io.out << kHelp;
        return 0;
    }
    if (command == "--version") {
        io.out << "qx-cli " << QX_VERSION << "\n";
        return 0;
    }
    // TakeSweepFlag reports whether --sweep is among `rest` and fills `sweepArgs`; only generate,
    // analyze, calibrate and simulate read `sweepArgs`, while sweep, measure and devices get
    // `rest` as given, so a --sweep there reaches their own option parsers.
    std::vector<std::string> sweepArgs;
    const bool sweep = TakeSweepFlag(rest, sweepArgs);
    if (command == "generate") {
        return sweep ? RunGenerateSweep(sweepArgs, io) : RunGenerate(rest, io);
    }
    if (command == "analyze") {
        return sweep ? RunAnalyzeSweep(sweepArgs, io) : RunAnalyze(rest, io);
    }
    if (command == "sweep") {
        return RunSweep(rest, io);
    }
    if (command == "measure") {
        return RunMeasure(rest, io);
    }
    if (command == "calibrate") {
        return sweep ? RunCalibrateSweep(sweepArgs, io) : RunCalibrate(rest, io);
    }
    if (command == "simulate") {
        return sweep ? RunSimulateSweep(sweepArgs, io) : RunSimulate(rest, io);
    }
    if (command == "devices") {
        return RunDevices(rest, io);
    }
    // No command matched, so suggest a name within two edits or one the word begins; for example
    // 'measrue' is one swap from 'measure'.
    const std::string nearest = NearestWord(command, {"generate", "analyze", "measure", "calibrate",
                                                      "simulate", "devices", "sweep", "help"});
    throw UsageError("unknown command '" + command + "'" +
                     (nearest.empty() ? "" : "; did you mean '" + nearest + "'?") +
                     " (see qx-cli --help)");
}

}  // namespace

int RunCli(const std::vector<std::string>& args, CommandIo& io) {
    // Set before the command runs so its output and the error line below both spell units for the
    // environment's charset.
    io.charset = CharsetOfEnvironment();
    try {
        // A runner's status stands only if the check below passes; CheckOutput throws InputError
        // inside this try, so a failed write exits 1 even after the runner returned 0.
        const int status = RunCommand(args, io);
        // Output the system would not take (a full disk, a closed descriptor) is a failure
        // like any other.
        CheckOutput(io.out);
        return status;
    } catch (const CliError& error) {
        // Flushed before the message so readings already printed come ahead of the error line when
        // both streams reach the same terminal.
        io.out.flush();
        io.err << "qx-cli: " << Spelled(error.what(), io.charset) << "\n";
        return error.ExitCode();
    } catch (const std::exception& error) {
        io.out.flush();
        io.err << "qx-cli: " << Spelled(error.what(), io.charset) << "\n";
        return EXIT_INPUT;
    }
}
