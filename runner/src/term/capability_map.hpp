#pragma once

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::runner {

// The capabilities of one kind that a terminal has, sorted by name. A description is built
// once, when the run starts, and afterwards only looked up: one sorted array costs a fraction
// of a tree of nodes to build and to free, and start-up is most of a short run.
template <class T>
class CapabilityMap {
  public:
    using value_type = std::pair<std::string, T>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    CapabilityMap() = default;
    CapabilityMap(std::initializer_list<value_type> items)
        : CapabilityMap(items.begin(), items.end()) {}
    template <class Iterator>
    CapabilityMap(Iterator first, Iterator last) {
        for (; first != last; ++first) {
            emplace(first->first, first->second);
        }
    }

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

    const_iterator find(std::string_view name) const {
        const auto it = lower_bound(name);
        return it != items_.end() && it->first == name ? it : items_.end();
    }
    std::size_t count(std::string_view name) const { return find(name) == end() ? 0 : 1; }
    const T& at(std::string_view name) const {
        const auto it = find(name);
        if (it == end()) {
            throw std::out_of_range("no capability " + std::string(name));
        }
        return it->second;
    }

    // Adds a capability unless one of that name is present; true when it was added.
    bool emplace(std::string_view name, T value) {
        const auto it = lower_bound(name);
        if (it != items_.end() && it->first == name) {
            return false;
        }
        items_.insert(it, value_type(std::string(name), std::move(value)));
        return true;
    }
    bool erase(std::string_view name) {
        const auto it = find(name);
        if (it == end()) {
            return false;
        }
        items_.erase(it);
        return true;
    }

    // Adds a capability whose name sorts after every name present: the reader walks the
    // standard names in sorted order.
    void append_sorted(std::string_view name, T value) {
        items_.emplace_back(std::string(name), std::move(value));
    }
    void reserve(std::size_t n) { items_.reserve(n); }

    friend bool operator==(const CapabilityMap& a, const CapabilityMap& b) {
        return a.items_ == b.items_;
    }

  private:
    const_iterator lower_bound(std::string_view name) const {
        return std::lower_bound(
            items_.begin(), items_.end(), name,
            [](const value_type& item, std::string_view key) { return item.first < key; });
    }

    std::vector<value_type> items_;
};

}  // namespace tarnwick::runner
