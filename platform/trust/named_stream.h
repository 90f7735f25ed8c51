// A C stream on a file named in UTF-8, for what is read or written as a whole outside the DOS
// file layer (peltitle's art, title images, fonts and pictures).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace platform {

// Where an open stream's file is, for taking a file the stream made or emptied away again
// (defined by each system's half).
struct NamedPlace;

struct NamedStream {
    std::FILE* file = nullptr;
    std::string error; // why not, in words, when `file` is null
    std::shared_ptr<NamedPlace> place;
};

// std::fopen for "rb" or "wb" with the name in UTF-8: on Windows the C runtime would take a
// narrow name in the ANSI code page, where a name outside it is lost. On POSIX systems the name
// may be one that another user planted (a sysop writes a title into the door's directory as
// root): the path is walked one part at a time and another user's symbolic link, in any part,
// is not followed; a file in a directory another user owns is opened as that user; a FIFO or a
// socket is not opened, a device is written as it is. With `source`, a file written is refused
// when it is the very file `source` reads (POSIX: the same device and inode).
NamedStream open_named_stream(const std::string& name, const char* mode,
                              const NamedStream* source = nullptr);

// Who could have chosen the bytes a stream reads, told from the file it opened (POSIX: the
// owner and mode fstat gave for its descriptor at the open), never from a second look by name:
// for a reader that gives a large parser only the bytes root or the running user chose. On
// Windows the rule does not apply (no program there works as root in another user's folder,
// and its build reads fonts with its own reader only): no stream's file is another's there.
struct StreamOwner {
    bool another_user = false;     // the file's owner is neither root nor the running user
    bool others_may_write = false; // its group or others may write it
    std::string owner;             // the owner by name ("sysop1"; "uid 1001" when unknown)
    std::string facts;             // owner, group and mode as ls shows them: "sysop1:users 0644"
    bool others_chose() const { return another_user || others_may_write; }
};
StreamOwner stream_owner(const NamedStream& stream);

// Closes the stream. With `keep` false (what was written is not whole) a plain file the stream
// wrote is taken away, never a device or another file put in its place since. False with errno
// when the close failed.
bool close_named_stream(NamedStream& stream, bool keep);

} // namespace platform
