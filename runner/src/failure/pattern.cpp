// The regular expressions of match::matches_regex, compiled here so that <regex> stays out of
// the header, and out of every program that never matches one.
#include <regex>
#include <utility>

#include "tarnwick/runner/match.hpp"

namespace tarnwick::runner::detail {

struct Pattern::Compiled {
    std::regex regex;
};

Pattern::Pattern(std::string_view source) : source_(source) {
    try {
        compiled_ = new Compiled{std::regex(source_, std::regex::ECMAScript)};
    } catch (const std::regex_error& error) {
        error_ = error.what();
    }
}

Pattern::Pattern(Pattern&& other) noexcept
    : source_(std::move(other.source_)),
      compiled_(std::exchange(other.compiled_, nullptr)),
      error_(std::move(other.error_)),
      run_error_(std::move(other.run_error_)) {}

Pattern::~Pattern() {
    delete compiled_;
}

bool Pattern::matches(std::string_view text) const {
    if (compiled_ == nullptr) {
        return false;
    }
    try {
        return std::regex_match(text.begin(), text.end(), compiled_->regex);
    } catch (const std::regex_error& error) {
        // The matcher gives up on a pattern too complex for this text.
        run_error_ = error.what();
        return false;
    }
}

}  // namespace tarnwick::runner::detail
