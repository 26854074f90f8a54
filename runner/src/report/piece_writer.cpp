/*
 * Keeps pieces in order across buffered and direct writes, and holds the first channel error until
 * finish returns it.
 */
#include "report/piece_writer.hpp"

namespace tarnwick::runner {

void PieceWriter::append(std::string_view text) {
    if (pending_.size() + text.size() <= BUFFER_SIZE) {
        pending_.append(text);
        return;
    }
    // Earlier pieces must leave first, or a large one written directly would overtake them.
    write(pending_);
    pending_.clear();
    if (text.size() >= BUFFER_SIZE) {
        write(text);
    } else {
        pending_.append(text);
    }
}

MaybeIoError PieceWriter::finish() {
    write(pending_);
    pending_.clear();
    if (!status_) {
        status_ = out_.flush();
    }
    return status_;
}

void PieceWriter::write(std::string_view text) {
    if (!status_ && !text.empty()) {
        status_ = out_.write(text);
    }
}

}  // namespace tarnwick::runner
