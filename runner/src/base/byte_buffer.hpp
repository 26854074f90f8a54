#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::runner {

// Bytes in one block of the C heap, grown with realloc. A block too large for the heap's free
// lists is a mapping of its own, which realloc moves by remapping its pages rather than copying
// them: a check that prints megabytes has its output written once, and the buffer then moves
// from the capture to the result record and the report without another copy.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    // Implicit, so that a text stands wherever a buffer is wanted, as it does for a string.
    ByteBuffer(std::string_view text) { append(text); }
    ByteBuffer(const char* text) : ByteBuffer(std::string_view(text)) {}
    ByteBuffer(const std::string& text) : ByteBuffer(std::string_view(text)) {}
    ByteBuffer(const ByteBuffer& other) : ByteBuffer(other.view()) {}
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();

    void append(std::string_view text);
    ByteBuffer& operator+=(std::string_view text) {
        append(text);
        return *this;
    }

    std::string_view view() const { return {data_, size_}; }
    operator std::string_view() const { return view(); }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    friend bool operator==(const ByteBuffer& buffer, std::string_view text) {
        return buffer.view() == text;
    }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tarnwick::runner
