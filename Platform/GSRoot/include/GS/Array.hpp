/*
 * Wraps a std::vector so that callers work with UInt32 positions and sizes instead of iterators;
 * bounds are left to the caller.
 */
#pragma once

#include "GS/Definitions.hpp"

#include <utility>
#include <vector>

namespace GS {

// The host's growable array. Elements are kept in insertion order; indices count from 0.
template <typename T>
class Array {
public:
    Array() = default;
    // The parameter hides the member only inside the parentheses.
    Array(std::initializer_list<T> items) : items(items) {}

    void Push(const T& item) { items.push_back(item); }
    void Push(T&& item) { items.push_back(std::move(item)); }
    // An index equal to GetSize() appends; a larger one is undefined.
    void Insert(UInt32 index, const T& item) { items.insert(items.begin() + index, item); }
    // Later elements move down one, so after Delete(1) the old element 2 is at 1.
    void Delete(UInt32 index) { items.erase(items.begin() + index); }
    void Clear() { items.clear(); }

    UInt32 GetSize() const { return static_cast<UInt32>(items.size()); }
    bool IsEmpty() const { return items.empty(); }
    T& operator[](UInt32 index) { return items[index]; }
    const T& operator[](UInt32 index) const { return items[index]; }
    // The array must not be empty.
    T& GetLast() { return items.back(); }
    const T& GetLast() const { return items.back(); }

    auto begin() { return items.begin(); }
    auto end() { return items.end(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }

    // Order counts: {1, 2} differs from {2, 1}.
    bool operator==(const Array& other) const = default;

private:
    std::vector<T> items;
};

} // namespace GS
