// A growing array of plain records in a mapping of its own: room not yet
// written costs no memory, growing moves no record, and the memory goes back
// to the system when the array goes, whatever malloc would keep.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

// The mapping of bytes grown to newBytes (a new one when bytes is null), or
// null when memory runs out, the old mapping then left as it was.
void* MappedArray_grow(void* bytes, std::size_t oldBytes, std::size_t newBytes);
void MappedArray_release(void* bytes, std::size_t size);

template <typename T>
class MappedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    MappedArray() = default;
    ~MappedArray() { MappedArray_release(items_, capacity_ * sizeof(T)); }
    MappedArray(MappedArray&& other) noexcept { swap(other); }
    MappedArray& operator=(MappedArray&& other) noexcept
    {
        MappedArray gone(std::move(other));
        swap(gone);
        return *this;
    }
    MappedArray(const MappedArray&) = delete;
    MappedArray& operator=(const MappedArray&) = delete;

    // False when memory runs out; the array is then unchanged.
    bool push(const T& value)
    {
        if (size_ == capacity_) {
            const std::size_t capacity = capacity_ == 0 ? firstCapacity : 2 * capacity_;
            void* grown = MappedArray_grow(items_, capacity_ * sizeof(T), capacity * sizeof(T));
            if (grown == nullptr)
                return false;
            items_ = static_cast<T*>(grown);
            capacity_ = capacity;
        }
        items_[size_++] = value;
        return true;
    }

    std::size_t size() const { return size_; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    T& operator[](std::size_t i) { return items_[i]; }
    const T* data() const { return items_; }

private:
    static constexpr std::size_t firstCapacity = (std::size_t{1} << 16) / sizeof(T);

    void swap(MappedArray& other) noexcept
    {
        std::swap(items_, other.items_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    T* items_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
