// The rotation settings file pelrin.dat: one line "SysOp name","BBS name",count,count CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "platform/files/file.h"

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

// pelcfg: store the one record line as the file's whole content and close the file. It goes
// into a new file beside the old one (beside a symbolic link's target) that takes the old one's
// owner, group and mode and is renamed over it (platform/files/replacement.h); where none can stand
// in for it (several hard links, a directory that takes no new file, an owner a new file cannot
// have) it is written in place, with an end mark (1Ah) after a line shorter than the old content
// until the file is cut, so that every reader sees the old record or the new. A failure's line
// says what the file holds then, read back.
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
// not kept), without ending the program: the open's answer with its words, a read that
// failed, else the reading.
struct SettingsFileReading {
    platform::Refusal opened;
    platform::DosError read_error = platform::DosError::none;
    SettingsReading reading;
};
SettingsFileReading examine_settings();

} // namespace pelrin
