#include "base/byte_buffer.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tarnwick::runner {

namespace {

// As the allocation functions do: every new-handler gets its chance before the failure stands.
char* grow_block(char* block, std::size_t capacity) {
    for (;;) {
        if (void* grown = std::realloc(block, capacity)) {
            return static_cast<char*>(grown);
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
    if (this != &other) {
        size_ = 0;
        append(other.view());
    }
    return *this;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() {
    std::free(data_);
}

void ByteBuffer::append(std::string_view text) {
    if (text.empty()) {
        return;
    }
    if (text.size() > capacity_ - size_) {
        // Doubling keeps appends in small pieces cheap; past the heap's mapping threshold a
        // doubling only remaps pages.
        constexpr std::size_t SMALLEST = 64;
        std::size_t capacity = capacity_ < SMALLEST ? SMALLEST : capacity_ * 2;
        if (capacity < size_ + text.size()) {
            capacity = size_ + text.size();
        }
        // A text from this buffer's own bytes moves along with them.
        const bool own = data_ != nullptr && text.data() >= data_ && text.data() < data_ + size_;
        const std::size_t offset = own ? static_cast<std::size_t>(text.data() - data_) : 0;
        data_ = grow_block(data_, capacity);
        if (own) {
            text = std::string_view(data_ + offset, text.size());
        }
        capacity_ = capacity;
    }
    std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
}

}  // namespace tarnwick::runner
