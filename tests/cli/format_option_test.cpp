// --format on every command comes from the one list of formats: the help names every format of
// the command's kind of data, and each format of the list is taken where its kind is written
// and refused, with the choices, where it is not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/format_option.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/named_case.h"

namespace {

using qx_test::PrintTo;

// Each row gives a command's words, the kind of data it writes, and how it is checked: with an
// empty run the format is resolved directly by ResolveFormat, and otherwise the executable is run
// with run plus --format.
struct CommandCase {
    const char* name;
    std::vector<std::string> command;
    DataKind kind;
    std::vector<std::string> run;  // a quick run of the command, --format added; empty: none
};

// The simulate rows carry a device and a few blocks so that a real run ends quickly. The sweep
// rows of analyze and simulate choose SweepCurve by the --sweep in their command words, so any
// extra words must go after them.
const CommandCase kCommands[] = {
    {"measure", {"measure"}, DataKind::Reading, {}},
    {"analyze", {"analyze"}, DataKind::Reading, {}},
    {"calibrate", {"calibrate"}, DataKind::Reading, {}},
    {"simulate", {"simulate"}, DataKind::Reading, {"--device", "R=47", "--blocks", "3"}},
    {"simulate method 2",
     {"simulate"},
     DataKind::Reading,
     {"--method", "2", "--device", "R=47", "--blocks", "3"}},
    {"sweep", {"sweep"}, DataKind::SweepCurve, {}},
    {"analyze sweep", {"analyze", "--sweep"}, DataKind::SweepCurve, {}},
    {"simulate sweep",
     {"simulate", "--sweep"},
     DataKind::SweepCurve,
     {"--device", "R=47", "--from", "100", "--to", "1000", "--per-octave", "1"}},
    {"devices", {"devices"}, DataKind::DeviceList, {}},
};

class FormatOptionTest : public CliTest, public ::testing::WithParamInterface<CommandCase> {
  protected:
    // Takes more by value so callers can pass a braced list. For example, {"analyze", "--sweep"}
    // with {"--help"} gives analyze --sweep --help.
    std::vector<std::string> With(std::vector<std::string> more) const {
        std::vector<std::string> args = GetParam().command;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

TEST_P(FormatOptionTest, HelpNamesEveryFormatOfItsKind) {
    const CliRun help = RunQx(With({"--help"}));
    ASSERT_EQ(help.exitCode, 0) << help.err;
    // The expected text is built from FormatNames joined by "|", so the help must show exactly
    // those names, in that order, between the angle brackets.
    const std::string option = "--format <" + FormatNames(GetParam().kind, "|") + ">";
    EXPECT_NE(help.out.find(option), std::string::npos) << help.out;
}

TEST_P(FormatOptionTest, TakesEachFormatOfTheListThatWritesItsKind) {
    const CommandCase& c = GetParam();
    // Walks the whole list, not only the formats of this kind, so that refusals are checked as
    // well as acceptance.
    for (const FormatEntry& f : Formats()) {
        SCOPED_TRACE(f.name);
        const bool writes = Writes(f, c.kind);
        if (c.run.empty()) {
            // taken turns false only when ResolveFormat throws CliError. Any other exception
            // escapes and fails the test. An accepted name must resolve to its own entry's id.
            bool taken = true;
            try {
                EXPECT_EQ(ResolveFormat(f.name, c.kind).id, f.id);
            } catch (const CliError&) {
                taken = false;
            }
            EXPECT_EQ(taken, writes);
            continue;
        }
        std::vector<std::string> args = With(c.run);
        // --format goes after the run's own options.
        args.insert(args.end(), {"--format", f.name});
        const CliRun run = RunQx(args);
        if (writes) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_FALSE(run.out.empty());
        } else {
            // A refused format exits with 2. The message has the same shape as the one checked
            // word for word in NamesTheNearestFormatOfASlip, with the kind's choices and the
            // rejected name quoted.
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_NE(run.err.find("--format must be " + FormatChoices(c.kind) + ", not '" +
                                   f.name + "'"),
                      std::string::npos)
                << run.err;
            // A refused run writes nothing to stdout.
            EXPECT_TRUE(run.out.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, FormatOptionTest, ::testing::ValuesIn(kCommands),
                         qx_test::CaseName());

// A slip of a format's name is answered with the format meant.
TEST(FormatOption, NamesTheNearestFormatOfASlip) {
    // FAIL is reached only if the name is accepted. "jsno" is answered with json, while "html",
    // which the message pairs with no SweepCurve format, gets the choices alone and no suggestion.
    try {
        ResolveFormat("jsno", DataKind::Reading);
        FAIL() << "taken";
    } catch (const CliError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "--format must be text, csv or json, not 'jsno'; did you mean json?");
    }
    try {
        ResolveFormat("html", DataKind::SweepCurve);
        FAIL() << "taken";
    } catch (const CliError& e) {
        EXPECT_EQ(std::string(e.what()), "--format must be text, csv, json or zma, not 'html'");
    }
}

}  // namespace
