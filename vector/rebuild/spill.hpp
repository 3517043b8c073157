#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <osmium/util/memory_mapping.hpp>

#include "vector/common/temp_file.hpp"

namespace vector_export {

// How much memory the rebuild's largest arrays (positions, way vertices,
// node numbers) may take together. An array that no longer fits moves to a
// temporary file mapped into memory, as a flat node file does: the kernel
// keeps in memory what the machine has room for and writes the rest out,
// so a map converts on a machine with less memory than its arrays need.
// Safe to share between threads.
class MemoryBudget {
public:
    // No limit: every array stays in memory.
    MemoryBudget() = default;
    // At most `bytes` in memory; the files are named `spillPrefix` and a
    // unique end, and removed as soon as they are open, so that nothing is
    // left behind whatever ends the run.
    MemoryBudget(uint64_t bytes, std::string spillPrefix);

    // Takes `bytes` of what is left: false, taking nothing, when they do not
    // fit.
    bool take(size_t bytes);
    void give(size_t bytes);
    // A new temporary file, already removed from its folder.
    FileHandle spillFile();
    // Arrays moved to files so far.
    unsigned spilled() const;

private:
    mutable std::mutex mutex;
    uint64_t left = UINT64_MAX;
    std::string prefix;
    unsigned files = 0;
};

// What a machine with `physicalBytes` of memory gives the rebuild's arrays
// unless told otherwise: a quarter of it.
uint64_t defaultRebuildMemory(uint64_t physicalBytes);
// The machine's memory.
uint64_t physicalMemory();

namespace detail {

// The mapping for `bytes`, in memory (no file) or in `file`, which is made
// at least that long, its blocks allocated, so that a full disk fails here
// with a message rather than later on a write to the mapping.
osmium::util::MemoryMapping mapArray(const FileHandle& file, size_t bytes);
void resizeArray(osmium::util::MemoryMapping& mapping, const FileHandle& file, size_t bytes);

} // namespace detail

// A growing array of plain values that takes its memory from a budget and
// moves to a temporary file when the budget has no more.
template <typename T>
class SpillArray {
    static_assert(std::is_trivially_copyable_v<T>, "the values are copied as bytes");

public:
    // Without a budget the array always stays in memory.
    explicit SpillArray(MemoryBudget* budget = nullptr) : budget(budget) {}
    SpillArray(SpillArray&& other) noexcept { *this = std::move(other); }
    SpillArray& operator=(SpillArray&& other) noexcept
    {
        if (this == &other) return *this;
        release();
        budget = other.budget;
        mapping = std::move(other.mapping);
        file = std::move(other.file);
        values = std::exchange(other.values, nullptr);
        count = std::exchange(other.count, 0);
        room = std::exchange(other.room, 0);
        other.mapping.reset();
        return *this;
    }
    SpillArray(const SpillArray&) = delete;
    SpillArray& operator=(const SpillArray&) = delete;
    ~SpillArray() { release(); }

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T* data() { return values; }
    const T* data() const { return values; }
    T* begin() { return values; }
    T* end() { return values + count; }
    const T* begin() const { return values; }
    const T* end() const { return values + count; }
    T& operator[](size_t i) { return values[i]; }
    const T& operator[](size_t i) const { return values[i]; }
    // Whether the array lives in a temporary file.
    bool spilled() const { return file.open(); }

    void push_back(T value)
    {
        if (count == room) reserve(std::max<size_t>({count + 1, room + room / 2, 4096 / sizeof(T)}));
        values[count++] = value;
    }
    template <typename Iterator>
    void append(Iterator first, Iterator last)
    {
        for (; first != last; ++first) push_back(*first);
    }
    // `size` values, each `value`.
    void assign(size_t size, T value)
    {
        count = 0;
        resize(size, value);
    }
    // `size` values: those there were, then `value` for each new one.
    void resize(size_t size, T value = T())
    {
        reserve(size);
        if (size > count) std::fill(values + count, values + size, value);
        count = size;
    }
    // `size` values, those not there yet left unset (zero in new memory):
    // each is to be set before it is read.
    void resizeUnset(size_t size)
    {
        reserve(size);
        count = std::max(count, size);
    }
    // Room for `size` values in all.
    void reserve(size_t size)
    {
        if (size <= room) return;
        const size_t bytes = size * sizeof(T);
        if (!file.open() && budget && !budget->take(bytes - room * sizeof(T))) {
            // Over budget: every value so far goes to the file, and the
            // memory it held back to the budget.
            FileHandle spill = budget->spillFile();
            osmium::util::MemoryMapping moved = detail::mapArray(spill, bytes);
            if (count > 0) std::memcpy(moved.get_addr(), values, count * sizeof(T));
            budget->give(room * sizeof(T));
            mapping = std::move(moved);
            file = std::move(spill);
        } else if (mapping) {
            detail::resizeArray(*mapping, file, bytes);
        } else {
            mapping = detail::mapArray(file, bytes);
        }
        values = mapping->get_addr<T>();
        room = size;
    }
    // Empties the array and gives its memory back.
    void release()
    {
        if (mapping && !file.open() && budget) budget->give(room * sizeof(T));
        mapping.reset();
        file = FileHandle();
        values = nullptr;
        count = 0;
        room = 0;
    }

private:
    MemoryBudget* budget = nullptr;
    std::optional<osmium::util::MemoryMapping> mapping;
    FileHandle file;
    T* values = nullptr;
    size_t count = 0;
    size_t room = 0;
};

} // namespace vector_export
