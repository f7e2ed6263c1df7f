// A short list of plain values kept inside its owner: the first N items take no allocation, and a
// longer list moves to the heap. For the few items a search plan gathers per condition and per pass.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace brimlow {

template <class T, std::size_t N>
class TABSInlineList {
    static_assert(std::is_trivially_copyable_v<T>, "the items are copied as bytes");
    static_assert(N > 0);

public:
    TABSInlineList() = default;
    TABSInlineList(std::initializer_list<T> items) {
        for (const T& v : items) push_back(v);
    }
    TABSInlineList(const TABSInlineList& other) { *this = other; }
    TABSInlineList& operator=(const TABSInlineList& other) {
        if (this != &other) {
            clear();
            for (const T& v : other) push_back(v);
        }
        return *this;
    }

    std::size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }
    T* data() { return FCount > N ? FHeap.data() : FInline; }
    const T* data() const { return FCount > N ? FHeap.data() : FInline; }
    T* begin() { return data(); }
    T* end() { return data() + FCount; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + FCount; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }

    void push_back(const T& value) {
        if (FCount < N) {
            FInline[FCount++] = value;
            return;
        }
        if (FCount == N) FHeap.assign(FInline, FInline + N);
        FHeap.push_back(value);
        ++FCount;
    }
    // Removes item i, keeping the order of the rest.
    void erase_at(std::size_t i) {
        T* items = data();
        std::copy(items + i + 1, items + FCount, items + i);
        if (FCount > N) {
            FHeap.pop_back();
            if (FCount - 1 == N) std::copy(FHeap.begin(), FHeap.end(), FInline);
        }
        --FCount;
    }
    void clear() {
        FCount = 0;
        FHeap.clear();
    }

private:
    T FInline[N]{};
    std::size_t FCount = 0;
    std::vector<T> FHeap; // every item, once there are more than N
};

} // namespace brimlow
