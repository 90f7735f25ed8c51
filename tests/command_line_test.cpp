// The command lines of pelswap, pelcfg and peltitle: -h/-V, pelswap's -C DIR, a word that is
// no option ignored by pelswap and pelcfg with a line on standard error, and every other
// argument refused with its name and the usage's first lines, status 2, nothing touched.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace pelrin {
namespace {

using test::RunOptions;
using test::RunResult;
using test::ScratchDir;
namespace fs = std::filesystem;

// A host directory with everything a rotation needs, its files' contents as a snapshot.
void make_host(const ScratchDir& host) {
    // Two variants of each kind leave the choice to the rotation, so the tests that rotate this
    // host match only the prefix "variant lordtxt." and not one numbered file.
    test::make_door(host.path(), {.counts = "2,2", .text_variants = 2, .enemy_variants = 2});
}

// The map is keyed by name, so two snapshots compare equal whatever order the names come in. A
// file added, removed or changed makes them differ. One that cannot be read is kept with "?" as
// its contents, so its name still counts. Modes and owners are not part of it.
std::map<std::string, std::string> snapshot(const ScratchDir& host) {
    std::map<std::string, std::string> files;
    for (const std::string& name : host.names()) files[name] = host.read(name).value_or("?");
    return files;
}

// Starts the program with the host as its working directory and keeps standard error apart from
// standard output, so that a test can demand that one be empty while it compares the other whole.
// The first word of argv is the program's path.
RunResult run_in(const ScratchDir& host, std::vector<std::string> argv) {
    RunOptions options;
    options.directory = host.path();
    options.separate_error = true;
    return test::run_program(argv, options);
}

// The path is what gets run; the name is what the program is expected to print of itself in its
// usage and version lines.
struct Program {
    std::string path;
    std::string name;
};
const Program programs[] = {
    {PELSWAP_PATH, "pelswap"}, {PELCFG_PATH, "pelcfg"}, {PELTITLE_PATH, "peltitle"}};

TEST(CommandLine, HelpAndVersionInShortAndLongForm) {
    ScratchDir host;
    make_host(host);
    // One snapshot covers all twelve runs, three programs with four options each, because none of
    // them may change the host.
    const auto before = snapshot(host);
    for (const Program& program : programs) {
        for (const char* help : {"-h", "--help"}) {
            const RunResult run = run_in(host, {program.path, help});
            EXPECT_EQ(run.status, 0) << program.name << " " << help;
            // rfind with position 0 can match only at the very start, so a result of 0 means that
            // the help begins with this text; anything else gives npos.
            EXPECT_EQ(run.output.rfind("usage: " + program.name, 0), 0u) << run.output;
            EXPECT_EQ(run.error_output, "");
        }
        for (const char* version : {"-V", "--version"}) {
            const RunResult run = run_in(host, {program.path, version});
            EXPECT_EQ(run.status, 0) << program.name << " " << version;
            // PELRIN_VERSION has to be a string literal: it is joined to the literals on both
            // sides before the addition is done, and the comparison then covers the entire output,
            // line end included.
            EXPECT_EQ(run.output, program.name + " " PELRIN_VERSION "\n");
        }
    }
    EXPECT_EQ(snapshot(host), before);
}

// Any name other than the first two gives peltitle's path. A misspelt program in the table below
// would therefore run peltitle and fail on the "usage: " check.
std::string path_of(const std::string& program) {
    return program == "pelswap" ? PELSWAP_PATH : program == "pelcfg" ? PELCFG_PATH : PELTITLE_PATH;
}

// The help's first lines, up to the first that is neither "usage: ..." nor indented.
std::string synopsis_of(const std::string& help) {
    // This offset stands at the start of a line on each pass: it begins at 0 and then moves to
    // just behind the next line break.
    std::size_t end = 0;
    // With the help "usage: a\n  b\n\nc\n" the offset goes from 0 to 9 to 13, where an empty line
    // is neither usage nor indented, so the first 13 bytes are returned.
    while (end < help.size() && (help.compare(end, 6, "usage:") == 0 || help[end] == ' '))
        end = help.find('\n', end) + 1;
    // The last line break is included, which lets the callers append "--help for more\n" directly
    // to form the expected error text.
    return help.substr(0, end);
}

TEST(CommandLine, AnUnknownOptionIsRefusedByNameWithTheShortUsageAndTouchesNothing) {
    ScratchDir host;
    make_host(host);
    const auto before = snapshot(host);
    // The last member is the one word the error line must quote. For "-T 5" given to pelcfg that
    // is "-T" and not its value, since the refusal comes at the first word the program does not
    // know.
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::string unexpected;
    };
    // A directory that exists, so that a refusal in the rows using it cannot come from the
    // directory being absent.
    const std::string directory = host.path().string();
    // "-" and "--" get no special meaning here, and a near miss such as "--time-limits=5" is not
    // taken for the option it resembles. A known option with a value it does not take, "--help=x",
    // is quoted whole.
    const Case cases[] = {
        {"pelswap", {"-x"}, "-x"},
        {"pelswap", {"--dry-run"}, "--dry-run"},
        {"pelswap", {"--"}, "--"},
        {"pelswap", {"-"}, "-"},
        {"pelswap", {"1", "-x"}, "-x"}, // refused, so the ignored word is not told either
        {"pelswap", {"--check", "-now"}, "-now"},
        {"pelswap", {"--help=x"}, "--help=x"},
        {"pelswap", {"--time-limits=5"}, "--time-limits=5"},
        {"pelcfg", {"-T", "5"}, "-T"},
        {"peltitle", {"--time-limit=5"}, "--time-limit=5"},
        {"pelswap", {"-?"}, "-?"},                      // help only on Windows
        {"pelcfg", {"-C", directory, "-T", "5"}, "-T"}, // -C is known, -T pelswap's alone
        {"pelcfg", {"--check"}, "--check"},
        {"pelcfg", {"--"}, "--"},
        {"peltitle", {"-C", directory}, "-C"},
        {"peltitle", {"--check"}, "--check"},
    };
    for (const Case& c : cases) {
        // The expected usage is taken from the program's own help, so a change in its wording
        // needs no change here; only the shape of the synopsis is checked, in the next lines.
        const std::string help = run_in(host, {path_of(c.program), "--help"}).output;
        const std::string synopsis = synopsis_of(help);
        // A few lines, the head of the help and not all of it.
        EXPECT_EQ(synopsis.rfind("usage: " + c.program, 0), 0u) << help;
        EXPECT_LE(std::count(synopsis.begin(), synopsis.end(), '\n'), 5) << help; // one a verb
        // Without this a help made up of nothing but usage lines would pass, and the short form
        // would be no shorter than the full one.
        EXPECT_LT(synopsis.size(), help.size()) << help;

        std::vector<std::string> argv{path_of(c.program)};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const RunResult run = run_in(host, argv);
        // PrintToString quotes each word, so an empty argument or one with a space can still be
        // made out in a failure message.
        const std::string shown = c.program + " " + ::testing::PrintToString(c.arguments);
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.output, "") << shown;
        EXPECT_EQ(run.error_output, c.program + ": unexpected argument '" + c.unexpected + "'\n" +
                                        synopsis + "--help for more\n")
            << shown;
        // Compared after each case and not once at the end, so that a failure names the arguments
        // that caused the change.
        EXPECT_EQ(snapshot(host), before) << shown;
    }
}

// A time limit is whole seconds from 1 to a day; anything else is refused before the run
// touches the door, with the range.
TEST(CommandLine, PelswapTakesATimeLimitInWholeSecondsOnly) {
    // An empty second member marks a row that must succeed; otherwise it is the message that
    // follows "pelswap: " on the error line.
    struct Case {
        std::vector<std::string> arguments;
        std::string refused; // the option and the value in the line; empty: the run works
    };
    // Both ends of the range are accepted, 1 and 86400, and both neighbours, 0 and 86401, refused.
    // 4294967301 is 2^32 + 5, which cut to 32 bits would be an acceptable 5. The value " 5" would
    // pass a parser that skips leading blanks. An empty value counts as a bad number, while no
    // value at all gets the "needs a number" line.
    const Case cases[] = {
        {{"-T", "5"}, ""},
        {{"-T5"}, ""},
        {{"--time-limit", "86400"}, ""},
        {{"--time-limit=1"}, ""},
        {{"-T"}, "option -T needs a number of seconds"},
        {{"--time-limit"}, "option --time-limit needs a number of seconds"},
        {{"-T", "0"}, "-T takes whole seconds from 1 to 86400, not '0'"},
        {{"-T", "86401"}, "-T takes whole seconds from 1 to 86400, not '86401'"},
        {{"-T", "4294967301"}, "-T takes whole seconds from 1 to 86400, not '4294967301'"},
        {{"-T", "-5"}, "-T takes whole seconds from 1 to 86400, not '-5'"},
        {{"-T", ""}, "-T takes whole seconds from 1 to 86400, not ''"},
        {{"-T1.5"}, "-T takes whole seconds from 1 to 86400, not '1.5'"},
        {{"--time-limit=5s"}, "--time-limit takes whole seconds from 1 to 86400, not '5s'"},
        {{"--time-limit", " 5"}, "--time-limit takes whole seconds from 1 to 86400, not ' 5'"},
    };
    for (const Case& c : cases) {
        // Each case gets a host of its own, because the rows that succeed rotate it and would
        // leave a changed door to the next.
        ScratchDir host;
        make_host(host);
        const auto before = snapshot(host);
        std::vector<std::string> argv{PELSWAP_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const RunResult run = run_in(host, argv);
        const std::string shown = ::testing::PrintToString(c.arguments);
        // A row that must work is judged by its status and by the file a rotation leaves behind.
        // The continue keeps it away from the refusal checks, among them the one that nothing
        // changed.
        if (c.refused.empty()) {
            EXPECT_EQ(run.status, 0) << shown << run.output << run.error_output;
            EXPECT_EQ(host.read("lordtxt.tmp"), "old text") << shown;
            continue;
        }
        const std::string help = run_in(host, {PELSWAP_PATH, "--help"}).output;
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.error_output,
                  "pelswap: " + c.refused + "\n" + synopsis_of(help) + "--help for more\n")
            << shown;
        EXPECT_EQ(snapshot(host), before) << shown;
    }
}

// -C is known: without its directory the line says what is missing, not that -C is unknown.
TEST(CommandLine, PelswapsDirectoryOptionWithoutADirectoryIsNamedAsMissingIt) {
    ScratchDir host;
    make_host(host);
    const auto before = snapshot(host);
    struct Case {
        std::vector<std::string> arguments;
        std::string option;
    };
    // An empty directory is treated like an absent one in each form. The word after it is not
    // taken instead: in {"-C", "", "--check"} the option still lacks its directory. The line names
    // the option as it was typed, but without the "=" of "--directory=".
    const Case cases[] = {
        {{"-C"}, "-C"},
        {{"-C", ""}, "-C"},
        {{"--check", "-C"}, "-C"},
        {{"-C", "", "--check"}, "-C"},
        {{"--directory"}, "--directory"},
        {{"--directory", ""}, "--directory"},
        {{"--directory="}, "--directory"},
    };
    // All the rows run the same program, so its synopsis is fetched once.
    const std::string synopsis = synopsis_of(run_in(host, {PELSWAP_PATH, "--help"}).output);
    for (const Case& c : cases) {
        std::vector<std::string> argv{PELSWAP_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const RunResult run = run_in(host, argv);
        const std::string shown = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.output, "") << shown;
        EXPECT_EQ(run.error_output, "pelswap: option " + c.option + " needs a directory\n" +
                                        synopsis + "--help for more\n")
            << shown;
        EXPECT_EQ(snapshot(host), before) << shown;
    }
}

// A BBS event may pass words of its own: pelswap runs as it would without them, in its own
// directory (or the one -C names), and says once for each word that it was ignored.
TEST(CommandLine, PelswapIgnoresAWordThatIsNoOptionAndSaysSo) {
    // The path of the other directory is not known until the test has made it, so the table holds
    // "@" and the loop puts the path in, both in the arguments and in the expected lines.
    struct Case {
        const char* what;
        std::vector<std::string> arguments; // "@": the other directory
        std::vector<std::string> ignored;
    };
    const Case cases[] = {
        {"an event's node number", {"1"}, {"1"}},
        {"a directory without -C", {"@"}, {"@"}},
        {"two words around -C", {"x", "-C", ".", "y"}, {"x", "y"}},
        {"an empty word", {""}, {""}},
        {"Windows' help word, a name here", {"/?"}, {"/?"}},
    };
    for (const Case& c : cases) {
        ScratchDir host;
        // A second complete door, so that a program which took the bare word for its directory
        // would find something to rotate there and be caught by the last check of the loop.
        ScratchDir other;
        make_host(host);
        make_host(other);
        const auto other_before = snapshot(other);
        // Used for argv and for the message alike, so the path looked for is exactly the one
        // passed.
        const auto named = [&](std::string word) {
            return word == "@" ? other.path().string() : word;
        };
        std::vector<std::string> argv{PELSWAP_PATH};
        for (const std::string& word : c.arguments) argv.push_back(named(word));
        const RunResult run = run_in(host, argv);
        // One line for each ignored word, in the order given: "x -C . y" must produce the line for
        // x and then the one for y. The whole of standard error is compared, so a repeated or
        // extra line fails too.
        std::string told;
        for (const std::string& word : c.ignored)
            told += "pelswap: argument '" + named(word) + "' ignored; -C DIR names the directory\n";
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.output << run.error_output;
        EXPECT_EQ(run.error_output, told) << c.what;
        EXPECT_EQ(host.read("lordtxt.tmp"), "old text") << c.what;
        // value_or("") turns a missing file into an empty text, which fails the prefix check like
        // any wrong content.
        EXPECT_EQ(host.read("lordtxt.dat").value_or("").rfind("variant lordtxt.", 0), 0u) << c.what;
        EXPECT_EQ(snapshot(other), other_before) << c.what;
    }
    // With --check the word is ignored the same way, and nothing changes.
    ScratchDir host;
    make_host(host);
    const auto before = snapshot(host);
    const RunResult check = run_in(host, {PELSWAP_PATH, "--check", "now"});
    EXPECT_EQ(check.status, 0) << check.output << check.error_output;
    EXPECT_EQ(check.error_output, "pelswap: argument 'now' ignored; -C DIR names the directory\n");
    // The verdict shows that the check was really carried out and that the stray word did not stop
    // it.
    EXPECT_NE(check.output.find("verdict: "), std::string::npos) << check.output;
    EXPECT_EQ(snapshot(host), before);
}

TEST(CommandLine, PelcfgIgnoresAWordThatIsNoOptionAndSaysSo) {
    ScratchDir host;
    // The length is given because the bytes contain zeros: built from the bare literal, the string
    // would end at the first zero and hold one byte.
    host.write("pelrin.bsv", std::string("\xFD\x00\xB8\x00\x00\x00\x00", 7));
    // The file serves as standard input, each answer ended by a carriage return. Op, BBS, 3 and 4
    // must come back in pelrin.dat as one line with quoted names and bare numbers; the leading x
    // and the YES are not in that record.
    host.write("answers", "xOp\rBBS\r3\r4\rYES\r");
    // The options are filled in here because run_in has no way to pass a standard input.
    RunOptions options;
    options.directory = host.path();
    options.separate_error = true;
    options.standard_input = (host / "answers").string();
    const RunResult run = test::run_program({PELCFG_PATH, "1"}, options);
    EXPECT_EQ(run.status, 0) << run.output << run.error_output;
    EXPECT_EQ(run.error_output, "pelcfg: argument '1' ignored; -C DIR names the directory\n");
    EXPECT_EQ(host.read("pelrin.dat"), "\"Op\",\"BBS\",3,4\r\n");
}

TEST(CommandLine, PelswapRotatesTheDirectoryGivenWithC) {
    // Started from this empty directory in all four rounds, so anything a run left in its working
    // directory would show in the names check.
    ScratchDir elsewhere;
    for (const std::string form : {"-C", "--directory", "--directory=", "-C="}) {
        ScratchDir host;
        make_host(host);
        std::vector<std::string> argv{PELSWAP_PATH};
        // A form ending in "=" is joined to the path as one word. "-C=" is only the table's mark
        // for the joined short form: its "=" is dropped, and the program gets "-C" directly
        // followed by the path.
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

// pelcfg -C takes the directory as pelswap does, in every form; the save goes there, the
// title comes from there, and nothing is made where it was started.
TEST(CommandLine, PelcfgSavesInTheDirectoryGivenWithC) {
    // The answers file lives here and not in the host, so it is the one name that may be found
    // here after each run.
    ScratchDir elsewhere;
    elsewhere.write("answers", "xOp\rBBS\r3\r4\rYES\r");
    RunOptions options;
    options.directory = elsewhere.path();
    options.separate_error = true;
    options.standard_input = (elsewhere / "answers").string();
    for (const std::string form : {"-C", "--directory", "--directory=", "-C="}) {
        ScratchDir host;
        host.write("pelrin.bsv", std::string("\xFD\x00\xB8\x00\x00\x00\x00", 7));
        // As in the test for pelswap, a form ending in "=" makes one word with the path, and the
        // others make two.
        std::vector<std::string> argv{PELCFG_PATH};
        if (form.back() == '=')
            argv.push_back((form == "-C=" ? "-C" : form) + host.path().string());
        else
            argv.insert(argv.end(), {form, host.path().string()});
        const RunResult run = test::run_program(argv, options);
        EXPECT_EQ(run.status, 0) << form << run.output << run.error_output;
        EXPECT_EQ(run.error_output, "") << form;
        EXPECT_EQ(host.read("pelrin.dat"), "\"Op\",\"BBS\",3,4\r\n") << form;
        EXPECT_EQ(elsewhere.names(), std::vector<std::string>{"answers"}) << form;
    }
    // A path that does not exist gives 76, while an option lacking its directory gives 2, so a
    // caller can tell a bad command line from a bad place.
    const std::string missing = (elsewhere / "no-door").string();
    const RunResult run = test::run_program({PELCFG_PATH, "-C", missing}, options);
    EXPECT_EQ(run.status, 76);
    EXPECT_EQ(run.error_output, "pelcfg: " + missing + ": no such directory\n");
    const RunResult bare = test::run_program({PELCFG_PATH, "-C"}, options);
    EXPECT_EQ(bare.status, 2);
    // Only the first line is compared; the text after it is left open.
    EXPECT_TRUE(bare.error_output.starts_with("pelcfg: option -C needs a directory\n"))
        << bare.error_output;
    EXPECT_EQ(elsewhere.names(), std::vector<std::string>{"answers"});
}

TEST(CommandLine, PelswapReportsADirectoryThatIsNotThere) {
    ScratchDir elsewhere;
    const std::string missing = (elsewhere / "no-door").string();
    const RunResult run = run_in(elsewhere, {PELSWAP_PATH, "-C", missing});
    // The failure is reported twice: "Path not found" within standard output and the exact line
    // with the path on standard error. The last check makes sure that the absent directory was not
    // created on the way.
    EXPECT_EQ(run.status, 76);
    EXPECT_NE(run.output.find("Path not found"), std::string::npos) << run.output;
    EXPECT_EQ(run.error_output, "pelswap: " + missing + ": no such directory\n");
    EXPECT_TRUE(elsewhere.names().empty());
}

TEST(CommandLineAsRoot, TheTrustRuleAppliesToTheDirectoryGivenWithC) {
    PELRIN_SKIP_UNLESS_ROOT() << ": the trust rule only acts for root";
    ScratchDir elsewhere;
    elsewhere.write("answers", "xOp\rBBS\r3\r4\rYES\r");
    for (const char* program : {PELSWAP_PATH, PELCFG_PATH}) {
        ScratchDir host; // owned by root
        // The loop runs both programs on the same kind of host: this sets up the door for pelswap,
        // and the pelrin.bsv written next is there for pelcfg.
        make_host(host);
        host.write("pelrin.bsv", std::string("\xFD\x00\xB8\x00\x00\x00\x00", 7));
        // Write permission for everyone is what the expected error names. It is set after the
        // files are written and before the snapshot, so the comparison covers just the run.
        ASSERT_EQ(chmod(host.path().c_str(), 0777), 0);
        const auto before = snapshot(host);
        RunOptions options;
        options.directory = elsewhere.path();
        options.separate_error = true;
        options.standard_input = (elsewhere / "answers").string();
        const RunResult run = test::run_program({program, "-C", host.path().string()}, options);
        EXPECT_EQ(run.status, 70) << program << run.output;
        EXPECT_NE(run.error_output.find(host.path().string() + " is writable by others"),
                  std::string::npos)
            << run.error_output;
        EXPECT_EQ(snapshot(host), before) << program;
    }
    // Another user's directory: pelcfg works there as that user, and its save is theirs.
    ScratchDir host;
    host.write("pelrin.bsv", std::string("\xFD\x00\xB8\x00\x00\x00\x00", 7));
    // Done after the write, since the file was made by root and would otherwise stay root's inside
    // a directory that belongs to someone else.
    for (const fs::path& path : {host.path(), host / "pelrin.bsv"})
        ASSERT_EQ(chown(path.c_str(), test::unprivileged_user, test::unprivileged_user), 0);
    RunOptions options;
    options.directory = elsewhere.path();
    options.standard_input = (elsewhere / "answers").string();
    const RunResult run = test::run_program({PELCFG_PATH, "-C", host.path().string()}, options);
    ASSERT_EQ(run.status, 0) << run.output;
    struct stat saved {};
    ASSERT_EQ(stat((host / "pelrin.dat").c_str(), &saved), 0);
    // The owner of the new file shows which user wrote it: the program was started by root, yet
    // the file must not be root's.
    EXPECT_EQ(saved.st_uid, test::unprivileged_user);
}

// A tree of root's that its group shares (root:nogroup 2775, as root:bbs 2775 would be): root
// refuses to run there, and each of the three ways out its line names makes the run work; none
// of them runs the door's user on root's terminal.
TEST(CommandLineAsRoot, RootsWaysOutOfAGroupSharedTreeWork) {
    PELRIN_SKIP_UNLESS_ROOT();
    ScratchDir scratch;
    // The unprivileged user needs search permission here to reach the copied programs and the
    // trees below.
    chmod(scratch.path().c_str(), 0755);
    // pelswap and pelcmd where the group's user may run them.
    const fs::path bin = scratch / "bin";
    fs::create_directory(bin);
    fs::copy_file(PELSWAP_PATH, bin / "pelswap");
    fs::copy_file(PELCMD_PATH, bin / "pelcmd");
    // Set explicitly, so the modes depend neither on the umask nor on those of the files copied.
    for (const fs::path& path : {bin, bin / "pelswap", bin / "pelcmd"}) chmod(path.c_str(), 0755);
    const std::string pelswap = (bin / "pelswap").string();
    // The same number serves as user id and as group id.
    const gid_t group = test::unprivileged_user; // nogroup, nobody's own
    int trees = 0;
    // Makes a fresh tree on each call, door1, door2 and so on, so that no way out is tried on a
    // tree that an earlier run has changed. The counts are 1,1 with one variant of each kind,
    // which makes the outcome of a rotation known in advance.
    const auto shared_tree = [&] {
        const fs::path tree = scratch / ("door" + std::to_string(++trees));
        fs::create_directory(tree);
        chown(tree.c_str(), 0, group);
        // The set-group-ID bit lets files created in the tree take its group, and the group's
        // write bit is the one the refusal is about.
        chmod(tree.c_str(), 02775);
        // Each stream is a temporary that is closed at the end of its statement, so the files are
        // complete before their owner and mode are set.
        std::ofstream(tree / "pelrin.dat", std::ios::binary) << "\"Op\",\"BBS\",1,1\r\n";
        std::ofstream(tree / "lordtxt.1", std::ios::binary) << "variant lordtxt.1";
        std::ofstream(tree / "lenemy.1", std::ios::binary) << "variant lenemy.1";
        for (const fs::directory_entry& entry : fs::directory_iterator(tree)) {
            chown(entry.path().c_str(), 0, group);
            chmod(entry.path().c_str(), 0664);
        }
        return tree;
    };
    const auto run_in_tree = [](const fs::path& tree, std::vector<std::string> argv) {
        RunOptions options;
        options.directory = tree;
        options.separate_error = true;
        return test::run_program(argv, options);
    };
    // A missing lordtxt.dat reads as an empty text and gives false, so this also tells that no
    // rotation took place.
    const auto rotated = [](const fs::path& tree) {
        std::ifstream in(tree / "lordtxt.dat", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}) == "variant lordtxt.1";
    };

    const fs::path refused = shared_tree();
    const std::string word = refused.string();
    // systemd's own tool makes the expected instance name, for example tmp-a from /tmp/a. If it
    // prints nothing, the unit becomes pelswap@.service.
    std::string unit =
        test::run_program({"/usr/bin/systemd-escape", "--path", word}, RunOptions{}).output;
    if (!unit.empty()) unit.pop_back(); // its line end
    unit = "pelswap@" + unit + ".service";
    // A hyphen in the path is escaped as \x2d, and a shell would eat that backslash from a pasted
    // command, so the unit is expected in quotes in that case.
    if (unit.find('\\') != std::string::npos) unit = test::shell_quoted(unit);
    const RunResult refusal = run_in_tree(refused, {pelswap});
    EXPECT_EQ(refusal.status, 70) << refusal.output;
    EXPECT_EQ(refusal.error_output, "pelswap: " + word +
                                        " is writable by its group; as root nothing runs there: "
                                        "chown USER " +
                                        word + " or chmod g-w " + word +
                                        "; under the timer, User=USER in a drop-in (systemctl "
                                        "edit " +
                                        unit + ")\n");
    // shared_tree makes no lordtxt.dat, so finding one here would mean that the refused run had
    // rotated.
    EXPECT_FALSE(fs::exists(refused / "lordtxt.dat"));

    const fs::path closed = shared_tree();
    // The message's "chmod g-w": only the group's write bit goes, while root stays the owner and
    // the set-group-ID bit stays on.
    chmod(closed.c_str(), 02755);
    const RunResult after_chmod = run_in_tree(closed, {pelswap});
    EXPECT_EQ(after_chmod.status, 0) << after_chmod.output << after_chmod.error_output;
    EXPECT_TRUE(rotated(closed));

    // The other two ways run pelswap as the group's user, from the scratch directory.
    PELRIN_SKIP_UNLESS_OTHERS_REACH(scratch.path());
    const fs::path given = shared_tree();
    // The message's "chown USER": only the directory changes hands. The files in it remain root's
    // and are writable through the group, and the tree keeps its mode of 2775.
    chown(given.c_str(), test::unprivileged_user, group);
    const RunResult after_chown = run_in_tree(given, {pelswap});
    EXPECT_EQ(after_chown.status, 0) << after_chown.output << after_chown.error_output;
    EXPECT_TRUE(rotated(given));

    // The timer's unit with User=nobody starts pelswap as nobody, with its groups, and no
    // terminal.
    const fs::path shared = shared_tree();
    // The tree is left just as it was when root was refused, owned by root and writable by its
    // group. What differs is the caller: setpriv switches user, group and supplementary groups
    // before it starts pelswap. It needs the names nobody and nogroup to exist on the system.
    const RunResult as_user = run_in_tree(shared, {"/usr/bin/setpriv", "--reuid=nobody",
                                                   "--regid=nogroup", "--init-groups", pelswap});
    EXPECT_EQ(as_user.status, 0) << as_user.output << as_user.error_output;
    EXPECT_TRUE(rotated(shared));
}

// A name the door's user chose may hold a terminal's commands: wherever a program prints it,
// each byte below 20h, and 7Fh, is shown as \xHH: a line break is always a line's own end.
TEST(CommandLine, EveryNamePrintedIsEscaped) {
    ScratchDir scratch;
    // Three bytes need escaping: 1Bh, the line break 0Ah and 7Fh. A Unix file name may hold any
    // byte but a slash and zero, so a directory can really be called this.
    const std::string odd = "door\x1b[2J\nx\x7f";
    const std::string shown = "door\\x1B[2J\\x0Ax\\x7F";
    const fs::path door = scratch / odd;
    fs::create_directory(door);
    test::make_door(door);
    // The odd name is used in several roles. Inside the door it names nothing, so -C fails on it;
    // in the scratch directory it is the door itself, a directory where a title file is wanted;
    // and given twice to "show" it is one argument too many.
    const struct {
        const char* what;
        std::vector<std::string> argv;
        bool on_error; // the name is on standard error, else on standard output
    } cases[] = {
        {"--check's heading and rows", {PELSWAP_PATH, "--check", "-C", door.string()}, false},
        {"a -C directory that is missing", {PELSWAP_PATH, "-C", (door / odd).string()}, true},
        {"an argument pelswap ignores", {PELSWAP_PATH, "--check", odd}, true},
        {"an argument refused", {PELTITLE_PATH, "show", odd, odd}, true},
        {"a title that cannot be read", {PELTITLE_PATH, "show", (scratch / odd).string()}, true},
    };
    for (const auto& c : cases) {
        const RunResult run = run_in(scratch, c.argv);
        const std::string& text = c.on_error ? run.error_output : run.output;
        // The escaped form must appear whole, which also catches a line break printed raw: the
        // byte check below lets '\n' through and would not notice it.
        EXPECT_NE(text.find(shown), std::string::npos) << c.what << "\n" << text;
        // The cast matters where char is signed: a byte from 80h up would be negative there and
        // fail the comparison with 20h, though such bytes are allowed.
        for (const char byte : text)
            EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7f))
                << c.what << ": byte " << int(static_cast<unsigned char>(byte)) << " in\n"
                << text;
    }
}

} // namespace
} // namespace pelrin
