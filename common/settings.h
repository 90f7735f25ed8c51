// The rotation settings file pelrin.dat: one line "SysOp name","BBS name",count,count CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "platform/file.h"

namespace pelrin {

struct SettingsRecord {
    std::string sysop_name;
    std::string bbs_name;
    std::int16_t text_file_count = 0;
    std::int16_t enemy_file_count = 0;
};

// pelcfg: open pelrin.dat for writing before the first question, so that a refusal is
// reported before anything is asked. The earlier content stays whole until the save; a missing
// file is only checked for creation here and created by the save.
void open_settings_writer();

// pelcfg: write the one record line in place of the earlier content (links, owner and mode
// stay), flushed, then close the file; or create the file holding the line.
void write_settings_record(const std::string& sysop_name, const std::string& bbs_name,
                           float text_file_count, float enemy_file_count);

// The record line as write_settings_record stores it.
std::string settings_record_line(const std::string& sysop_name, const std::string& bbs_name,
                                 float text_file_count, float enemy_file_count);

// pelswap: read pelrin.dat to its end; the last record's counts, or the start values. The two
// names are read by their rules and not kept (they stay empty), and a number field is kept up to
// its first 64 KiB: the memory used stays the same whatever the file's length.
SettingsRecord read_settings();

// What the reader makes of a settings file's bytes: the four values as far as their fields were
// read (each field read replaces its value), and the failure that stopped the reading, if any
// (Input past end of file, Overflow, Type mismatch).
struct SettingsReading {
    SettingsRecord record;
    Failure failure = Failure::none;
};
SettingsReading parse_settings(std::string_view bytes);

// pelswap --check: pelrin.dat read as read_settings reads it (streamed, any length, the names
// not kept), without ending the program: the open's answer, a read that failed, else the
// reading.
struct SettingsFileReading {
    platform::DosError opened = platform::DosError::none;
    platform::DosError read_error = platform::DosError::none;
    SettingsReading reading;
};
SettingsFileReading examine_settings();

} // namespace pelrin
