// The printer on Windows: a printer that takes no bytes holds the program only until the
// monitor notes something (then the write is cancelled and answers interrupted), and one
// that cannot be opened is unavailable.
#include "platform/console/monitor.h"
#include "platform/console/printer.h"
#include "platform/system/windows/console.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace pelrin {
namespace {

using namespace std::chrono_literals;

class WindowsPrinter : public ::testing::Test {
  protected:
    void SetUp() override { platform::monitor_start(); }
    void TearDown() override {
        platform::printer_close();
        platform::monitor_take();
        _putenv_s("PELRIN_PRINTER", "");
    }
};

TEST_F(WindowsPrinter, APrinterThatTakesNothingIsWaitedForOnlyUntilABreak) {
    // A pipe whose server never reads, with no room: the printer's writes cannot complete.
    const std::wstring pipe =
        L"\\\\.\\pipe\\pelrin-printer-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    OVERLAPPED connected{};
    connected.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ConnectNamedPipe(server, &connected); // completes when the printer opens the pipe
    _putenv_s("PELRIN_PRINTER", platform::windows::narrow(pipe).c_str());

    std::thread breaker([] {
        std::this_thread::sleep_for(500ms);
        platform::windows::monitor_note_pause(); // anything noted wakes the wait
    });
    const std::vector<std::uint8_t> page(256 * 1024, 'x');
    const auto began = std::chrono::steady_clock::now();
    const platform::PrinterResult result = platform::printer_write(page);
    const auto waited = std::chrono::steady_clock::now() - began;
    breaker.join();
    CloseHandle(server);
    CloseHandle(connected.hEvent);
    EXPECT_EQ(result.error, platform::PrinterError::interrupted);
    EXPECT_LT(result.count, page.size());
    EXPECT_GE(waited, 400ms);
    EXPECT_LT(waited, 10s); // long before the printer's own time-out
    EXPECT_TRUE(platform::monitor_take().pause);
}

TEST_F(WindowsPrinter, APrinterThatCannotBeOpenedIsUnavailable) {
    _putenv_s("PELRIN_PRINTER", "Q:\\no\\such\\folder\\printer.txt");
    const std::vector<std::uint8_t> line{'a', '\r', '\n'};
    EXPECT_EQ(platform::printer_write(line).error, platform::PrinterError::unavailable);
}

TEST_F(WindowsPrinter, AFilePrinterTakesEverything) {
    wchar_t directory[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    const std::wstring path = std::wstring(directory) + L"pelrin-printer-" +
                              std::to_wstring(GetCurrentProcessId()) + L".txt";
    DeleteFileW(path.c_str());
    _putenv_s("PELRIN_PRINTER", platform::windows::narrow(path).c_str());
    const std::vector<std::uint8_t> first{'o', 'n', 'e', '\r', '\n'};
    const std::vector<std::uint8_t> second{'t', 'w', 'o'};
    EXPECT_EQ(platform::printer_write(first).count, first.size());
    EXPECT_EQ(platform::printer_write(second).count, second.size());
    platform::printer_close();
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char bytes[32] = {};
    DWORD got = 0;
    ReadFile(file, bytes, sizeof bytes, &got, nullptr);
    CloseHandle(file);
    DeleteFileW(path.c_str());
    EXPECT_EQ(std::string(bytes, got), "one\r\ntwo"); // appended, in order
}

} // namespace
} // namespace pelrin
