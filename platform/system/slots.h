// A table of small numbers for what a process holds open (the open-file table, the begun
// replacements), the same on every system: a number is an index, a freed place is taken again
// first, as DOS hands out the lowest free handle. `is_free` tells a free place.
#pragma once

#include <cstddef>
#include <vector>

namespace platform {

// The entry behind `number`; nullptr when the number is out of range or its place is free.
template <typename Entry, typename IsFree>
Entry* entry_at(std::vector<Entry>& table, int number, IsFree is_free) {
    if (number < 0 || static_cast<std::size_t>(number) >= table.size()) return nullptr;
    Entry& entry = table[static_cast<std::size_t>(number)];
    return is_free(entry) ? nullptr : &entry;
}

// Puts `entry` in the first free place, else at the end; its number.
template <typename Entry, typename IsFree>
int take_place(std::vector<Entry>& table, Entry entry, IsFree is_free) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (is_free(table[i])) {
            table[i] = std::move(entry);
            return static_cast<int>(i);
        }
    table.push_back(std::move(entry));
    return static_cast<int>(table.size() - 1);
}

} // namespace platform
