// The settings reader on arbitrary bytes.
//
// Invariants:
//  - the answer is the four values and either no failure or one of the reader's three
//    (Input past end of file, Overflow, Type mismatch);
//  - a text never holds a 00h byte (dropped) or a 1Ah byte (the end of the data), and is no
//    longer than the bytes read;
//  - nothing from the first 1Ah on is read: the bytes cut there read the same;
//  - what was read, written back as a record line, reads back as the same four values when
//    the texts hold no double quote (the one thing the format cannot carry).
#include "common/settings.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using pelrin::Failure;
using pelrin::SettingsReading;
using pelrin::SettingsRecord;

bool reader_failure(Failure failure) {
    return failure == Failure::none || failure == Failure::input_past_end ||
           failure == Failure::overflow || failure == Failure::type_mismatch;
}

bool clean_text(const std::string& text, std::size_t size) {
    return text.size() <= size && text.find('\0') == std::string::npos &&
           text.find('\x1a') == std::string::npos;
}

bool same_record(const SettingsRecord& a, const SettingsRecord& b) {
    return a.sysop_name == b.sysop_name && a.bbs_name == b.bbs_name &&
           a.text_file_count == b.text_file_count && a.enemy_file_count == b.enemy_file_count;
}

// An exact-size copy, so that ASan sees a read past the end.
SettingsReading parse_copy(std::string_view bytes) {
    std::vector<char> copy(bytes.begin(), bytes.end());
    return pelrin::parse_settings(std::string_view(copy.data(), copy.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const SettingsReading reading = pelrin::parse_settings(bytes);
    FUZZ_CHECK(reader_failure(reading.failure));
    FUZZ_CHECK(clean_text(reading.record.sysop_name, size));
    FUZZ_CHECK(clean_text(reading.record.bbs_name, size));

    const std::size_t end_mark = bytes.find('\x1a');
    if (end_mark != std::string_view::npos) {
        const SettingsReading cut = parse_copy(bytes.substr(0, end_mark));
        FUZZ_CHECK(cut.failure == reading.failure);
        FUZZ_CHECK(same_record(cut.record, reading.record));
    }

    const SettingsRecord& record = reading.record;
    if (record.sysop_name.find('"') == std::string::npos &&
        record.bbs_name.find('"') == std::string::npos) {
        const std::string line = pelrin::settings_record_line(
            record.sysop_name, record.bbs_name, static_cast<float>(record.text_file_count),
            static_cast<float>(record.enemy_file_count));
        FUZZ_CHECK(line.size() >= 2 && line.substr(line.size() - 2) == "\r\n");
        const SettingsReading back = parse_copy(line);
        FUZZ_CHECK(back.failure == Failure::none);
        FUZZ_CHECK(same_record(back.record, record));
    }
    return 0;
}
