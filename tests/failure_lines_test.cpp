// The line for a log after each fatal report: on standard error, one line without CR, naming
// the program, the file and the reason, while the report on standard output stays as it is.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace pelrin {
namespace {

namespace fs = std::filesystem;
using test::RunOptions;
using test::RunResult;
using test::ScratchDir;

// The variant callback answers by file name: "lordtxt.1" holds "text one" and every other name
// asked for gets "enemy one". The cases below then damage this complete host in one place each, so
// that a failure has a single cause.
void make_host(const ScratchDir& host) {
    test::make_door(host.path(), {.variant = [](const std::string& name) {
                        return std::string(name == "lordtxt.1" ? "text one" : "enemy one");
                    }});
}

// One way for a program to fail and what it must then print. An empty line tells the pelswap loop
// to match a pattern instead of a fixed text. Only that loop reads environment and replaces "@";
// the pelcfg loop compares line as it stands.
struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> arrange;
    std::map<std::string, std::string> environment;
    int status;
    std::string report; // the report's first words on standard output
    std::string line;   // standard error; "@" stands for the host directory's path
};

TEST(FailureLines, EachPelswapFailureNamesItsFileAndReason) {
    const Case cases[] = {
        {"no settings file",
         [](const ScratchDir& h) { fs::remove(h / "pelrin.dat"); },
         {},
         53,
         "File not found",
         "pelswap: pelrin.dat: no such file; run pelcfg here to make it"},
        {"settings cut short",
         [](const ScratchDir& h) { h.write("pelrin.dat", "\"Op\",\"BBS\",1"); },
         {},
         62,
         "Input past end of file",
         "pelswap: pelrin.dat: the file ends before its four fields were read; run pelcfg here "
         "to write it anew"},
        {"a text variant missing",
         [](const ScratchDir& h) { fs::remove(h / "lordtxt.1"); },
         {},
         53,
         "File not found",
         "pelswap: lordtxt.1: no such file (variant drawn for lordtxt.dat)"},
        {"an enemy variant missing",
         [](const ScratchDir& h) { fs::remove(h / "lenemy.1"); },
         {},
         53,
         "File not found",
         "pelswap: lenemy.1: no such file (variant drawn for lenemy.dat)"},
        {"a variant number past 100",
         [](const ScratchDir& h) { h.write("pelrin.dat", "\"Op\",\"BBS\",-5000,1\r\n"); },
         {},
         53,
         "File not found",
         ""}, // checked below: the number drawn depends on the clock
        {"a variant that is a directory",
         [](const ScratchDir& h) {
             // The plain file has to go first, since a directory cannot be created under a name
             // that a file still holds.
             fs::remove(h / "lordtxt.1");
             fs::create_directory(h / "lordtxt.1");
         },
         {},
         75,
         "Path/File access error",
         "pelswap: @/lordtxt.1 is a directory; it is not opened (opening the variant to "
         "install)"},
        {"a relative COMSPEC",
         [](const ScratchDir&) {},
         {{"COMSPEC", "pelcmd"}},
         5,
         "Illegal function call",
         "pelswap: COMSPEC=pelcmd is not an absolute path; it is not run"},
        {"an interpreter that cannot start",
         [](const ScratchDir&) {},
         {{"COMSPEC", "/nonexistent/shell"}},
         5,
         "Illegal function call",
         "pelswap: /nonexistent/shell: no such file; it is not run"},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so the files one case removes or overwrites are not
        // missing from the next.
        ScratchDir host;
        make_host(host);
        // Runs after make_host, because most cases remove or overwrite files that the host must
        // already have.
        c.arrange(host);
        RunOptions options;
        options.directory = host.path();
        // Keeps standard error apart from standard output, so the log line can be compared on its
        // own.
        options.separate_error = true;
        options.fixed_clock = "2026-01-01 00:00:00";
        options.set_environment = c.environment;
        const RunResult run = test::run_program({PELSWAP_PATH}, options);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.output << run.error_output;
        // Searching backwards from position 0 can match only at the very start, so nothing may
        // come before the report: "\r\nFile not found in ", for example.
        EXPECT_EQ(run.output.rfind("\r\n" + c.report + " in ", 0), 0u) << c.what << run.output;
        // Must come before the newline check: for an empty string size() - 1 wraps round to npos,
        // which is also what find returns, so that check would pass with no line at all.
        ASSERT_FALSE(run.error_output.empty()) << c.what;
        EXPECT_EQ(run.error_output.find('\r'), std::string::npos) << c.what;
        // The first newline is also the last character, which proves there is exactly one line and
        // that it is ended.
        EXPECT_EQ(run.error_output.find('\n'), run.error_output.size() - 1) << c.what;
        std::string line = c.line;
        // The scratch path is known only at run time: "@/lordtxt.1" becomes the host's path
        // followed by "/lordtxt.1". Only the first "@" is replaced.
        if (const std::size_t at = line.find('@'); at != std::string::npos)
            line.replace(at, 1, host.path().string());
        if (line.empty())
            EXPECT_TRUE(run.error_output.starts_with("pelswap: lordtxt.") &&
                        run.error_output.ends_with(
                            ": no such file; a variant number runs from 1 to 100 (pelrin.dat)\n"))
                << c.what << ": " << run.error_output;
        else
            EXPECT_EQ(run.error_output, line + "\n") << c.what;
        // Each of these failures has to come before the live text file is changed, even when the
        // interpreter is what cannot be run.
        EXPECT_EQ(host.read("lordtxt.dat"), "old text") << c.what;
    }
}

// These hosts start empty, without make_host, so a pelrin.dat found at the end could only come
// from the run itself.
TEST(FailureLines, EachPelcfgFailureNamesItsFileAndReason) {
    const Case cases[] = {
        {"no title image",
         [](const ScratchDir&) {},
         {},
         53,
         "File not found",
         "pelcfg: pelrin.bsv: no such file; copy " PELRIN_DATA_DIR
         "/pelrin.bsv here or make one with peltitle"},
        {"a title image cut short",
         [](const ScratchDir& h) { h.write("pelrin.bsv", "\xfd\x00"); },
         {},
         54,
         "Bad file mode",
         "pelcfg: pelrin.bsv: too short for a title image; make one with peltitle"},
        {"answers that end early",
         [](const ScratchDir& h) {
             // The length is given because the bytes include zeros; without it the string would
             // end at the first one, after a single byte.
             std::string image("\xfd\x00\xb8\x00\x00\x02\x00", 7);
             h.write("pelrin.bsv", image + "A\x07");
             // One byte is enough for the title key and leaves nothing for the first question.
             h.write("answers", "x");
         },
         {},
         62,
         "Input past end of file",
         "pelcfg: standard input: it ended before the answer was given"},
    };
    for (const Case& c : cases) {
        ScratchDir host;
        c.arrange(host);
        RunOptions options;
        options.directory = host.path();
        options.separate_error = true;
        // The file's presence is the switch: only the case that writes "answers" has its standard
        // input redirected.
        if (host.exists("answers")) options.standard_input = (host / "answers").string();
        const RunResult run = test::run_program({PELCFG_PATH}, options);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.output << run.error_output;
        // Searched for anywhere, unlike in the pelswap loop, since the title and a question may be
        // printed before the report.
        EXPECT_NE(run.output.find(c.report + " in "), std::string::npos) << c.what << run.output;
        // Comparing the whole text also rules out a CR or a second line, so no separate checks are
        // needed.
        EXPECT_EQ(run.error_output, c.line + "\n") << c.what;
        EXPECT_FALSE(host.exists("pelrin.dat")) << c.what;
    }
}

// pelcfg's two names follow pelswap's rule: beside a twin that differs only in case, neither is
// read or written, and the line names it. Both files stay as they were.
TEST(FailureLines, PelcfgRefusesATitleOrSettingsFileBesideItsTwin) {
    const std::string image = std::string("\xfd\x00\xb8\x00\x00\x02\x00", 7) + "A\x07";
    const std::string record = "\"Op\",\"BBS\",1,1\r\n";
    struct Twin {
        const char* name;
        const char* twin;
        std::string line;
    };
    const Twin twins[] = {
        {"pelrin.bsv", "PELRIN.BSV",
         "pelcfg: pelrin.bsv is one of several names that differ only in case"},
        {"pelrin.dat", "Pelrin.Dat",
         "pelcfg: pelrin.dat is one of several names that differ only in case (opening the "
         "settings to save them)"},
    };
    for (const Twin& t : twins) {
        ScratchDir host;
        host.write("pelrin.bsv", image);
        host.write("pelrin.dat", record);
        host.write(t.twin, t.twin);
        host.write("answers", "x"); // the title's key, then answers that end
        RunOptions options;
        options.directory = host.path();
        options.separate_error = true;
        options.standard_input = (host / "answers").string();
        const RunResult run = test::run_program({PELCFG_PATH}, options);
        EXPECT_EQ(run.status, 75) << t.twin << "\n" << run.output << run.error_output;
        EXPECT_NE(run.output.find("Path/File access error in "), std::string::npos)
            << t.twin << run.output;
        EXPECT_EQ(run.error_output, t.line + "\n") << t.twin;
        EXPECT_EQ(host.read("pelrin.bsv"), image) << t.twin;
        EXPECT_EQ(host.read("pelrin.dat"), record) << t.twin;
        EXPECT_EQ(host.read(t.twin), t.twin) << t.twin;
    }
}

} // namespace
} // namespace pelrin
