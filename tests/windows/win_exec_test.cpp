// The command interpreter on Windows: COMSPEC found whatever the case of its name, pelcmd.exe
// beside the program without it, the tail "path" /C command, COPYCMD=/Y added unless set.
#include "platform/process/exec.h"
#include "platform/system/windows/console.h"
#include "tests/windows/scratch.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace pelrin {
namespace {

// Longer than any of these commands takes.
constexpr std::chrono::milliseconds a_minute{60000};

// Sets (or with nullptr removes) an environment variable for the test's length.
class EnvironmentValue {
  public:
    EnvironmentValue(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t buffer[32768];
        const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
        if (length > 0 && length < 32768) saved_ = std::wstring(buffer, length);
        SetEnvironmentVariableW(name, value);
    }
    ~EnvironmentValue() { SetEnvironmentVariableW(name_, saved_ ? saved_->c_str() : nullptr); }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

  private:
    const wchar_t* name_;
    std::optional<std::wstring> saved_;
};

std::string system_cmd() {
    wchar_t directory[MAX_PATH];
    GetSystemDirectoryW(directory, MAX_PATH);
    std::wstring path = std::wstring(directory) + L"\\cmd.exe";
    return std::string(path.begin(), path.end()); // the system directory is ASCII
}

class WindowsInterpreter : public test::InWindowsScratch {};

TEST_F(WindowsInterpreter, ComspecIsFoundWhateverTheCaseOfItsName) {
    for (const wchar_t* name : {L"COMSPEC", L"ComSpec", L"comspec"}) {
        EnvironmentValue comspec(L"COMSPEC", nullptr);
        EnvironmentValue spelled(name, L"C:\\Tools\\My Shell.exe");
        EXPECT_EQ(platform::find_interpreter().path, "C:\\Tools\\My Shell.exe");
    }
}

TEST_F(WindowsInterpreter, WithoutComspecPelcmdBesideTheProgram) {
    EnvironmentValue comspec(L"COMSPEC", nullptr);
    const std::string found = platform::find_interpreter().path;
    ASSERT_GT(found.size(), 11u); // the tests are built beside pelcmd.exe
    EXPECT_EQ(found.substr(found.size() - 11), "\\pelcmd.exe");
    EXPECT_TRUE(found.size() > 2 && found[1] == ':') << found; // never the current directory's
}

// A COMSPEC that is not absolute would be found through the directory the run works on, which
// the door's own user may fill: it is refused with its reason, and nothing else is tried.
TEST_F(WindowsInterpreter, AComspecThatIsNotAbsoluteIsRefused) {
    write_file("cmd.exe", "planted");
    for (const wchar_t* value : {L"cmd.exe", L"tools\\cmd.exe", L"C:cmd.exe", L"\\cmd.exe"}) {
        EnvironmentValue comspec(L"COMSPEC", value);
        const platform::Interpreter found = platform::find_interpreter();
        EXPECT_EQ(found.path, "");
        EXPECT_NE(found.reason.find("is not an absolute path"), std::string::npos) << found.reason;
    }
    for (const wchar_t* value :
         {L"C:\\windows\\system32\\cmd.exe", L"c:/tools/sh.exe", L"\\\\server\\share\\cmd.exe"}) {
        EnvironmentValue comspec(L"COMSPEC", value);
        EXPECT_EQ(platform::find_interpreter().path, platform::windows::narrow(value));
    }
}

// COMSPEC as sysops type it: blanks around the value (set ComSpec="..." with a blank after
// the quote) are no part of the name; a folder named as the interpreter is refused in words.
TEST_F(WindowsInterpreter, ComspecAsSysopsWriteIt) {
    const std::wstring folder = std::filesystem::current_path().wstring();
    const struct {
        std::wstring value;
        std::string path;   // found; empty: refused
        std::string reason; // a part of the refusal's words
    } cases[] = {
        {L"\"C:\\Program Files\\pelcmd.exe\" ", "C:\\Program Files\\pelcmd.exe", ""},
        {L"  \"C:\\Program Files\\pelcmd.exe\"\t", "C:\\Program Files\\pelcmd.exe", ""},
        {L"C:\\pelrin\\pelcmd.exe ", "C:\\pelrin\\pelcmd.exe", ""},
        {L" cmd.exe ", "", "COMSPEC=cmd.exe is not an absolute path"},
        {folder, "", " is a folder, not a program; it is not run"},
        {L"\"" + folder + L"\" ", "", " is a folder, not a program; it is not run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::windows::narrow(c.value));
        EnvironmentValue comspec(L"COMSPEC", c.value.c_str());
        const platform::Interpreter found = platform::find_interpreter();
        EXPECT_EQ(found.path, c.path);
        if (!c.reason.empty()) {
            EXPECT_NE(found.reason.find(c.reason), std::string::npos) << found.reason;
        }
    }
}

TEST_F(WindowsInterpreter, RunsTheCommandTailAsWritten) {
    write_file("Lordtxt.1", "variant\r\n\x1a");
    ASSERT_EQ(platform::execute_interpreter(system_cmd(), "copy LORDTXT.1 \"new file.tmp\" >nul",
                                            a_minute)
                  .error,
              platform::DosError::none);
    EXPECT_EQ(read_file("new file.tmp"), "variant\r\n\x1a");
}

TEST_F(WindowsInterpreter, CopycmdIsAddedOnlyWhenNotSet) {
    {
        EnvironmentValue unset(L"COPYCMD", nullptr);
        ASSERT_EQ(
            platform::execute_interpreter(system_cmd(), "set COPYCMD>added.txt", a_minute).error,
            platform::DosError::none);
    }
    {
        EnvironmentValue kept(L"COPYCMD", L"/-Y");
        ASSERT_EQ(
            platform::execute_interpreter(system_cmd(), "set COPYCMD>kept.txt", a_minute).error,
            platform::DosError::none);
    }
    EXPECT_EQ(read_file("added.txt"), "COPYCMD=/Y\r\n");
    EXPECT_EQ(read_file("kept.txt"), "COPYCMD=/-Y\r\n");
}

// A loop that never ends is ended once the limit is up, and the answer says so.
TEST_F(WindowsInterpreter, ACommandPastItsTimeLimitIsEnded) {
    const auto started = std::chrono::steady_clock::now();
    const platform::CommandRun ran = platform::execute_interpreter(
        system_cmd(), "for /L %i in (1,0,2) do @rem", std::chrono::milliseconds(500));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(ran.started);
    EXPECT_TRUE(ran.timed_out);
    EXPECT_GE(took, std::chrono::milliseconds(500));
    EXPECT_LT(took, std::chrono::seconds(20));
    // A command that ends in time is no timeout.
    EXPECT_FALSE(platform::execute_interpreter(system_cmd(), "rem", a_minute).timed_out);
}

TEST_F(WindowsInterpreter, AnInterpreterThatCannotStartIsRefused) {
    EXPECT_EQ(platform::execute_interpreter("C:\\no\\such\\shell.exe", "del x", a_minute).error,
              platform::DosError::other);
}

} // namespace
} // namespace pelrin
