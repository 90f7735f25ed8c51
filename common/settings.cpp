#include "common/settings.h"

#include <array>
#include <span>

#include "common/numtext.h"
#include "common/runtime.h"
#include "platform/files/file.h"
#include "platform/files/replacement.h"

namespace pelrin {

namespace {

constexpr std::string_view settings_name = "pelrin.dat";

constexpr int no_byte = -1;
constexpr int end_mark = 0x1A;
constexpr int quote = '"';
constexpr int comma = ',';
constexpr int blank = ' ';
constexpr int carriage_return = '\r';
constexpr int line_feed = '\n';
constexpr int nul = 0;

// The writer's handle, open from open_settings_writer until the record is stored; -1 while
// pelrin.dat does not exist yet.
platform::FileHandle writer_handle = -1;

// A settings file's bytes held in memory, read ahead by one.
struct StringBytes {
    std::string_view bytes;
    std::size_t pos = 0;

    int peek() const {
        return pos < bytes.size() ? static_cast<unsigned char>(bytes[pos]) : no_byte;
    }
    void take() { ++pos; }
};

// A settings file's bytes read from its handle in blocks, read ahead by one.
struct FileBytes {
    platform::FileHandle handle = -1;
    std::array<std::uint8_t, 4096> block{};
    std::size_t pos = 0;
    std::size_t length = 0;
    bool file_ended = false;
    // pelswap --check: a failed read ends the data and is kept here instead of ending the run.
    bool keep_read_error = false;
    platform::DosError read_error = platform::DosError::none;

    int peek() {
        if (pos == length && !file_ended) {
            refill();
        }
        return pos < length ? block[pos] : no_byte;
    }
    void take() { ++pos; }

    void refill() {
        const platform::IoResult read = platform::dos_read(handle, block);
        if (read.error != platform::DosError::none && keep_read_error) {
            read_error = read.error;
            pos = length = 0;
            file_ended = true;
            return;
        }
        if (read.error != platform::DosError::none) {
            fatal_error(
                critical_or(read.error, Failure::path_file_access_error),
                file_failure_words(settings_name, read.refusal(), " (reading the settings)"));
        }
        pos = 0;
        length = read.count;
        file_ended = read.count == 0;
    }
};

// The fields of the settings file, read from any byte source with peek() and take(). The data
// end at the last byte or before the first 1Ah; a 1Ah is never taken, so it ends them for good.
// A number field is kept up to this many bytes; what follows is read by the same rules and not
// kept, so that no settings file, however long its fields, fills the memory.
constexpr std::size_t longest_number_field = 64 * 1024;

template <typename Bytes> struct FieldReader {
    Bytes& bytes;
    bool keep_texts = true; // false: the texts are read by their rules and not kept

    int next() { return bytes.peek() == end_mark ? no_byte : bytes.peek(); }
    bool data_ended() { return next() == no_byte; }

    void skip_blanks() {
        while (next() == blank) {
            bytes.take();
        }
    }

    // A carriage return ends a field together with a line feed directly after it.
    void take_line_end() {
        bytes.take();
        if (next() == line_feed) {
            bytes.take();
        }
    }

    // What may stand after a closing quote or a blank that ends a number.
    void end_field() {
        skip_blanks();
        if (next() == comma) {
            bytes.take();
        } else if (next() == carriage_return) {
            take_line_end();
        }
    }

    std::string quoted_text() {
        bytes.take(); // the opening quote
        std::string text;
        for (int c = next(); c != no_byte && c != quote; c = next()) {
            if (c != nul && keep_texts) {
                text.push_back(static_cast<char>(c));
            }
            bytes.take();
        }
        if (next() == quote) {
            bytes.take();
        }
        end_field();
        return text;
    }

    enum class Kind { text, number };

    bool keeps(Kind kind, const std::string& collected) const {
        if (kind == Kind::text) return keep_texts;
        return collected.size() < longest_number_field;
    }

    // An unquoted field up to a comma or carriage return; a number also ends at a blank. A
    // line feed ends nothing (a number keeps it for the number reading to pass over, a text
    // drops it), and a carriage return directly after it is dropped too; 00h is dropped.
    std::string collected_field(Kind kind) {
        std::string collected;
        for (int c = next(); c != no_byte; c = next()) {
            if (c == comma) {
                bytes.take();
                break;
            }
            if (c == carriage_return) {
                take_line_end();
                break;
            }
            if (kind == Kind::number && c == blank) {
                end_field();
                break;
            }
            bytes.take();
            if (c == line_feed) {
                if (kind == Kind::number && keeps(kind, collected)) {
                    collected.push_back('\n');
                }
                if (next() == carriage_return) {
                    bytes.take();
                }
            } else if (c != nul && keeps(kind, collected)) {
                collected.push_back(static_cast<char>(c));
            }
        }
        return collected;
    }

    // Failure::input_past_end when the data end where the field is to begin.
    Failure text(std::string& value) {
        skip_blanks();
        if (data_ended()) {
            return Failure::input_past_end;
        }
        value = next() == quote ? quoted_text() : trimmed_text(collected_field(Kind::text));
        return Failure::none;
    }

    Failure number(std::int16_t& value) {
        skip_blanks();
        if (data_ended()) {
            return Failure::input_past_end;
        }
        const ParsedNumber parsed =
            parse_number(collected_field(Kind::number), 0, NumberTarget::integer16);
        switch (parsed.stop) {
        case NumberStop::overflow: return Failure::overflow;
        case NumberStop::type_mismatch: return Failure::type_mismatch;
        case NumberStop::none: break;
        }
        value = parsed.integer;
        return Failure::none;
    }

    // Leading blanks and tabs and trailing blanks go; a text that then begins with a double
    // quote is what stands between it and the next one.
    static std::string trimmed_text(const std::string& collected) {
        const std::size_t first = collected.find_first_not_of(" \t");
        if (first == std::string::npos) {
            return {};
        }
        const std::size_t last = collected.find_last_not_of(' ');
        std::string text = collected.substr(first, last + 1 - first);
        if (text.front() == '"') {
            const std::size_t closing = text.find('"', 1);
            return text.substr(1, closing == std::string::npos ? std::string::npos : closing - 1);
        }
        return text;
    }
};

template <typename Bytes> SettingsReading read_records(Bytes& bytes, bool keep_texts) {
    FieldReader<Bytes> fields{bytes, keep_texts};
    SettingsReading reading;
    SettingsRecord& record = reading.record;
    while (!fields.data_ended() && reading.failure == Failure::none) {
        Failure failure = fields.text(record.sysop_name);
        if (failure == Failure::none) failure = fields.text(record.bbs_name);
        if (failure == Failure::none) failure = fields.number(record.text_file_count);
        if (failure == Failure::none) failure = fields.number(record.enemy_file_count);
        reading.failure = failure;
    }
    return reading;
}

// Why the reader stopped, in words.
std::string reading_words(Failure failure) {
    switch (failure) {
    case Failure::input_past_end: return "the file ends before its four fields were read";
    case Failure::overflow: return "a count is too large";
    case Failure::type_mismatch: return "a count has a type mark that does not fit it";
    default: return std::string(failure_words(static_cast<std::uint16_t>(failure)));
    }
}

Failure writer_create_failure(platform::DosError error) {
    // No directory entry (extended error 52h) and every other refusal: "Too many files".
    if (error == platform::DosError::sharing_violation) return Failure::permission_denied;
    return error == platform::DosError::access_denied ? Failure::path_file_access_error
                                                      : Failure::too_many_files;
}

} // namespace

SettingsReading parse_settings(std::string_view bytes) {
    StringBytes source{bytes};
    return read_records(source, true);
}

SettingsRecord read_settings() {
    const platform::OpenResult opened = platform::dos_open(settings_name, platform::Access::read);
    if (opened.error != platform::DosError::none) {
        fatal_error(
            critical_or(opened.error, opening_failure(opened.error, Failure::file_not_found)),
            file_failure_words(settings_name, opened.refusal(),
                               opened.error == platform::DosError::file_not_found
                                   ? "; run pelcfg here to make it"
                                   : " (opening the settings)"));
    }
    FileBytes source;
    source.handle = opened.handle;
    // The switcher never uses the two names: they are read and not kept.
    const SettingsReading reading = read_records(source, false);
    if (reading.failure != Failure::none) {
        fatal_error(reading.failure, std::string(settings_name) + ": " +
                                         reading_words(reading.failure) +
                                         "; run pelcfg here to write it anew");
    }
    const platform::Refusal closed = platform::dos_close(opened.handle);
    if (closed.error != platform::DosError::none) {
        fatal_error(critical_or(closed.error, Failure::path_file_access_error),
                    file_failure_words(settings_name, closed, " (closing the settings)"));
    }
    return reading.record;
}

SettingsFileReading examine_settings() {
    SettingsFileReading examined;
    const platform::OpenResult opened = platform::dos_open(settings_name, platform::Access::read);
    examined.opened = opened.refusal();
    if (opened.error != platform::DosError::none) return examined;
    FileBytes source;
    source.handle = opened.handle;
    source.keep_read_error = true;
    examined.reading = read_records(source, false);
    examined.read_error = source.read_error;
    platform::dos_close(opened.handle);
    return examined;
}

void open_settings_writer() {
    const platform::OpenResult opened = platform::dos_open(settings_name, platform::Access::write);
    if (opened.error == platform::DosError::none) {
        writer_handle = opened.handle;
        return;
    }
    if (opened.error != platform::DosError::file_not_found)
        fatal_error(
            critical_or(opened.error, opening_failure(opened.error, Failure::too_many_files)),
            file_failure_words(settings_name, opened.refusal(),
                               " (opening the settings to save them)"));
    // A missing file is created only at the save, so no end of the interview leaves an empty
    // one behind; whether it can be created is known now.
    const platform::Refusal creatable = platform::dos_check_create(settings_name);
    if (creatable.error != platform::DosError::none) {
        fatal_error(
            critical_or(creatable.error, writer_create_failure(creatable.error)),
            file_failure_words(settings_name, creatable, " (it could not be created here)"));
    }
}

std::string settings_record_line(const std::string& sysop_name, const std::string& bbs_name,
                                 float text_file_count, float enemy_file_count) {
    return "\"" + sysop_name + "\",\"" + bbs_name + "\"," + format_number(text_file_count) + "," +
           format_number(enemy_file_count) + "\r\n";
}

namespace {

using Bytes = std::span<const std::uint8_t>;

Bytes bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What a file held, to tell afterwards whether a failed save changed it: its length, a hash of
// its bytes (FNV-1a) and its first bytes, as far as the new record line and one more byte.
struct Content {
    bool exists = false;
    bool readable = true;
    std::uint64_t length = 0;
    std::uint64_t hash = 0xcbf29ce484222325u;
    std::string head;
};

Content content_of(const std::string& name, std::size_t head_length) {
    Content content;
    const platform::OpenResult opened = platform::dos_open(name, platform::Access::read);
    if (opened.error == platform::DosError::file_not_found) return content;
    content.exists = true;
    content.readable = opened.error == platform::DosError::none;
    std::array<std::uint8_t, 4096> block{};
    while (content.readable) {
        const platform::IoResult read = platform::dos_read(opened.handle, block);
        content.readable = read.error == platform::DosError::none;
        if (read.count == 0) break;
        for (std::size_t i = 0; i < read.count; ++i) {
            content.hash = (content.hash ^ block[i]) * 0x100000001b3u;
            if (content.head.size() < head_length)
                content.head.push_back(static_cast<char>(block[i]));
        }
        content.length += read.count;
    }
    if (opened.error == platform::DosError::none) platform::dos_close(opened.handle);
    return content;
}

// The end mark after a record written in place over a longer one: every reader of the file
// stops at it, so the old record's tail beyond it is never read, even before the file is cut.
constexpr char end_mark_byte = '\x1A';

// What the file holds after a failed save, looked at again: the words that end its line.
std::string holdings_words(const std::string& name, const Content& before,
                           const std::string& line) {
    const Content now = content_of(name, line.size() + 1);
    if (!now.readable) return "what the file holds could not be read back";
    if (now.exists &&
        (now.head == line + end_mark_byte || (now.length == line.size() && now.head == line)))
        return "the file holds the new settings";
    if (now.exists == before.exists && now.length == before.length && now.hash == before.hash)
        return before.exists ? "the settings were not saved and the file is as it was"
                             : "the settings were not saved and no file was made";
    if (!now.exists) return "the settings were not saved and the file is missing";
    return "the file holds neither the old nor the new settings; run pelcfg again";
}

// The save's answer; a refused open keeps its words for the line, which is made only after the
// file has been looked at again.
struct Saved {
    platform::Refusal refusal;
    bool disk_full = false;
};

Saved saved_of(platform::IoResult result, std::size_t wanted) {
    if (result.error == platform::DosError::disk_full) return {{}, true};
    return {result.refusal(), result.error == platform::DosError::none && result.count < wanted};
}

Saved saved_of(platform::Refusal refused) {
    if (refused.error == platform::DosError::disk_full) return {{}, true};
    return {std::move(refused)};
}

bool failed(const Saved& saved) {
    return saved.disk_full || saved.refusal.error != platform::DosError::none;
}

// A new file beside the old one, renamed over it: the record is there whole or not at all.
Saved save_beside(platform::ReplacementHandle replacement, const std::string& line) {
    const platform::IoResult written = platform::write_replacement(replacement, bytes_of(line));
    const Saved saved = saved_of(written, line.size());
    if (failed(saved)) {
        platform::roll_back_replacement(replacement);
        return saved;
    }
    return saved_of(platform::commit_replacement(replacement).refusal());
}

// The old file cut back to `length` after a write that could not be whole.
void cut_back(platform::FileHandle handle, std::int64_t length) {
    if (platform::dos_seek(handle, length, platform::Origin::start).error ==
        platform::DosError::none)
        platform::dos_truncate(handle);
}

// In place, where no new file can stand in for the old one. Each step leaves a file that reads
// as the old record or the new: room is made first past the old end with end marks (a full
// disk is then met before the old bytes change, and cut off again); the record goes over the
// start in one write, followed by an end mark when the old content is longer; flushed before
// the cut, so that a power cut cannot shorten the old bytes before the new ones are down.
Saved save_in_place(platform::FileHandle handle, const std::string& line) {
    const platform::SeekResult end = platform::dos_seek(handle, 0, platform::Origin::end);
    if (end.error != platform::DosError::none) return saved_of(end.refusal());
    const auto length = static_cast<std::int64_t>(line.size());
    if (length > end.position) {
        const std::string room(static_cast<std::size_t>(length - end.position), end_mark_byte);
        Saved saved = saved_of(platform::dos_write(handle, bytes_of(room)), room.size());
        if (!failed(saved)) saved = saved_of(platform::dos_flush(handle));
        if (failed(saved)) {
            cut_back(handle, end.position);
            return saved;
        }
    }
    const std::string content = length < end.position ? line + end_mark_byte : line;
    platform::SeekResult moved = platform::dos_seek(handle, 0, platform::Origin::start);
    if (moved.error != platform::DosError::none) return saved_of(moved.refusal());
    Saved saved = saved_of(platform::dos_write(handle, bytes_of(content)), content.size());
    if (!failed(saved)) saved = saved_of(platform::dos_flush(handle));
    if (failed(saved) || length >= end.position) return saved;
    moved = platform::dos_seek(handle, length, platform::Origin::start);
    if (moved.error != platform::DosError::none) return saved_of(moved.refusal());
    saved = saved_of(platform::dos_truncate(handle));
    if (!failed(saved)) saved = saved_of(platform::dos_flush(handle));
    return saved;
}

// The writer's handle when it is still the file under `name`, else that file opened anew (a
// run that saved meanwhile put a new file there).
platform::OpenResult in_place_handle(const std::string& name) {
    // A look that fails opens the file anew: the open then answers for it.
    if (writer_handle >= 0 && platform::same_file(writer_handle, name).same) return {writer_handle};
    return platform::dos_open(name, platform::Access::write);
}

void close_writer() {
    if (writer_handle >= 0) platform::dos_close(writer_handle);
    writer_handle = -1;
}

// The file's prefix for its new files: removed by nothing but their own save.
constexpr std::string_view new_file_prefix = ".pelcfg-";

// Beside the old file where a new one can stand in for it, else in place.
Saved save_record(const std::string& name, const std::string& line) {
    const platform::ReplacementStart started =
        platform::begin_replacement(name, {.prefix = new_file_prefix,
                                           .permissions = std::nullopt,
                                           .in_place_allowed = true,
                                           .spelling_kept = false});
    if (started.error != platform::DosError::none) return saved_of(started.refusal());
    if (!started.in_place) {
        // The file opened before the first question is not written: closed before the rename,
        // which some systems refuse over a file that is open.
        close_writer();
        return save_beside(started.replacement, line);
    }
    const platform::OpenResult opened = in_place_handle(name);
    if (opened.error != platform::DosError::none) return {opened.refusal(), false};
    if (opened.handle == writer_handle) writer_handle = -1; // this save's handle now
    Saved saved = save_in_place(opened.handle, line);
    if (!failed(saved)) saved = saved_of(platform::dos_close(opened.handle));
    close_writer();
    return saved;
}

} // namespace

void write_settings_record(const std::string& sysop_name, const std::string& bbs_name,
                           float text_file_count, float enemy_file_count) {
    const std::string line =
        settings_record_line(sysop_name, bbs_name, text_file_count, enemy_file_count);
    // The name as it exists now, in whatever case; the name itself when it does not.
    const std::string name =
        platform::find_name(settings_name).value_or(std::string(settings_name));
    const Content before = content_of(name, line.size() + 1);
    const Saved saved = save_record(name, line);
    if (saved.disk_full) {
        fatal_error(Failure::disk_full, std::string(settings_name) + ": disk full; " +
                                            holdings_words(name, before, line));
    }
    const platform::DosError answer = saved.refusal.error;
    if (answer != platform::DosError::none) {
        fatal_error(
            critical_or(answer, before.exists ? Failure::path_file_access_error
                                              : writer_create_failure(answer)),
            file_failure_words(settings_name, saved.refusal,
                               " (saving the settings); " + holdings_words(name, before, line)));
    }
}

} // namespace pelrin
