// The command lines of pelswap, pelcfg and peltitle: -h/-V, pelswap's -C DIR, and every other
// argument refused with its name and the usage on standard error, status 2, nothing touched.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace pelrin {
namespace {

using test::RunOptions;
using test::RunResult;
using test::ScratchDir;

// A host directory with everything a rotation needs, its files' contents as a snapshot.
void make_host(const ScratchDir& host) {
    host.write("pelrin.dat", "\"Op\",\"BBS\",2,2\r\n");
    for (const char* name : {"lordtxt.1", "lordtxt.2", "lenemy.1", "lenemy.2"})
        host.write(name, std::string("variant ") + name);
    host.write("lordtxt.dat", "old text");
    host.write("lenemy.dat", "old enemy");
}

std::map<std::string, std::string> snapshot(const ScratchDir& host) {
    std::map<std::string, std::string> files;
    for (const std::string& name : host.names()) files[name] = host.read(name).value_or("?");
    return files;
}

RunResult run_in(const ScratchDir& host, std::vector<std::string> argv) {
    RunOptions options;
    options.directory = host.path();
    options.separate_error = true;
    options.unset_environment = {"COMSPEC"};
    return test::run_program(argv, options);
}

struct Program {
    std::string path;
    std::string name;
};
const Program programs[] = {
    {PELSWAP_PATH, "pelswap"}, {PELCFG_PATH, "pelcfg"}, {PELTITLE_PATH, "peltitle"}};

TEST(CommandLine, HelpAndVersionInShortAndLongForm) {
    ScratchDir host;
    make_host(host);
    const auto before = snapshot(host);
    for (const Program& program : programs) {
        for (const char* help : {"-h", "--help"}) {
            const RunResult run = run_in(host, {program.path, help});
            EXPECT_EQ(run.status, 0) << program.name << " " << help;
            EXPECT_EQ(run.output.rfind("usage: " + program.name, 0), 0u) << run.output;
            EXPECT_EQ(run.error_output, "");
        }
        for (const char* version : {"-V", "--version"}) {
            const RunResult run = run_in(host, {program.path, version});
            EXPECT_EQ(run.status, 0) << program.name << " " << version;
            EXPECT_EQ(run.output, program.name + " " PELRIN_VERSION "\n");
        }
    }
    EXPECT_EQ(snapshot(host), before);
}

TEST(CommandLine, EveryOtherArgumentIsRefusedByNameAndTouchesNothing) {
    ScratchDir host;
    make_host(host);
    const auto before = snapshot(host);
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::string unexpected;
    };
    const std::string directory = host.path().string();
    const Case cases[] = {
        {"pelswap", {"-x"}, "-x"},
        {"pelswap", {"--dry-run"}, "--dry-run"},
        {"pelswap", {"--"}, "--"},
        {"pelswap", {"-"}, "-"},
        {"pelswap", {directory}, directory}, // a directory must come with -C
        {"pelswap", {"--check", "now"}, "now"},
        {"pelswap", {"-C", directory, "x"}, "x"},
        {"pelswap", {"-C"}, "-C"}, // no directory after it
        {"pelswap", {"--directory"}, "--directory"},
        {"pelswap", {"--help=x"}, "--help=x"},
        {"pelcfg", {"x"}, "x"},
        {"pelcfg", {"-C", directory}, "-C"},
        {"pelcfg", {"--check"}, "--check"},
        {"pelcfg", {"--"}, "--"},
        {"peltitle", {"-C", directory}, "-C"},
        {"peltitle", {"--check"}, "--check"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{c.program == "pelswap"  ? PELSWAP_PATH
                                      : c.program == "pelcfg" ? PELCFG_PATH
                                                              : PELTITLE_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const RunResult run = run_in(host, argv);
        const std::string shown = c.program + " " + ::testing::PrintToString(c.arguments);
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.output, "") << shown;
        EXPECT_EQ(run.error_output.rfind(c.program + ": unexpected argument '" + c.unexpected +
                                             "'\nusage: " + c.program,
                                         0),
                  0u)
            << shown << "\n"
            << run.error_output;
        EXPECT_EQ(snapshot(host), before) << shown;
    }
}

TEST(CommandLine, PelswapRotatesTheDirectoryGivenWithC) {
    ScratchDir elsewhere;
    for (const std::string form : {"-C", "--directory", "--directory=", "-C="}) {
        ScratchDir host;
        make_host(host);
        std::vector<std::string> argv{PELSWAP_PATH};
        if (form.back() == '=')
            argv.push_back((form == "-C=" ? "-C" : form) + host.path().string());
        else
            argv.insert(argv.end(), {form, host.path().string()});
        const RunResult run = run_in(elsewhere, argv);
        ASSERT_EQ(run.status, 0) << form << run.output << run.error_output;
        EXPECT_EQ(host.read("lordtxt.tmp"), "old text") << form;
        EXPECT_EQ(host.read("lordtxt.dat").value_or("").rfind("variant lordtxt.", 0), 0u);
        EXPECT_TRUE(elsewhere.names().empty()) << form;
    }
}

TEST(CommandLine, PelswapReportsADirectoryThatIsNotThere) {
    ScratchDir elsewhere;
    const std::string missing = (elsewhere / "no-door").string();
    const RunResult run = run_in(elsewhere, {PELSWAP_PATH, "-C", missing});
    EXPECT_EQ(run.status, 76);
    EXPECT_NE(run.output.find("Path not found"), std::string::npos) << run.output;
    EXPECT_EQ(run.error_output, "pelswap: " + missing + ": no such directory\n");
    EXPECT_TRUE(elsewhere.names().empty());
}

TEST(CommandLine, TheTrustRuleAppliesToTheDirectoryGivenWithC) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the trust rule only acts for root";
    ScratchDir elsewhere;
    ScratchDir host; // owned by root
    make_host(host);
    ASSERT_EQ(chmod(host.path().c_str(), 0777), 0);
    const auto before = snapshot(host);
    const RunResult run = run_in(elsewhere, {PELSWAP_PATH, "-C", host.path().string()});
    EXPECT_EQ(run.status, 70) << run.output;
    EXPECT_NE(run.error_output.find(host.path().string() + " is writable by others"),
              std::string::npos)
        << run.error_output;
    EXPECT_EQ(snapshot(host), before);
}

} // namespace
} // namespace pelrin
