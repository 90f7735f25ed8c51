// The permission bits a copy may have: none its source lacks but its owner's write bit. The file
// layer's copy (dos_create_copy) makes and narrows its files by this rule, and pelswap --check
// asks it of an old back-up that copy would have to write over in place.
#pragma once

namespace platform {

// The widest bits a copy of a file with `source` bits may have (the read-only attribute is not
// copied, as DOS copies none).
constexpr unsigned copy_permissions_at_most(unsigned source) { return (source | 0200u) & 0777u; }

// Whether a file with `bits` is already no wider than a copy of a file with `source` bits may
// be: copy then has nothing to narrow.
constexpr bool no_wider_than_copy_of(unsigned bits, unsigned source) {
    return (bits & 0777u & ~copy_permissions_at_most(source)) == 0;
}

} // namespace platform
