#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

// The object type of the program's JSON values: members in insertion order, looked up through a
// hash index. Members live in a deque, so adding one never moves (or copies) the members already
// there, and finding or inserting a key costs the same for the ten-thousandth key as for the
// first. Erasing shifts the members after it and rebuilds the index: values are rarely erased.
namespace orvane {

template <class Key, class T, class IgnoredCompare = void, class IgnoredAllocator = void>
class OrderedHashMap : public std::deque<std::pair<const Key, T>> {
public:
    using key_type = Key;
    using mapped_type = T;
    using Container = std::deque<std::pair<const Key, T>>;
    using value_type = typename Container::value_type;
    using size_type = typename Container::size_type;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using key_compare = std::equal_to<>;
    using KeyView = std::basic_string_view<typename Key::value_type>;

    OrderedHashMap() = default;
    template <class InputIt>
    OrderedHashMap(InputIt first, InputIt last) {
        insert(first, last);
    }
    OrderedHashMap(std::initializer_list<value_type> init) { insert(init.begin(), init.end()); }
    OrderedHashMap(const OrderedHashMap& other) : Container(other) { _rebuild_index(); }
    // A deque hands its storage over on a move, so the index's views stay valid.
    OrderedHashMap(OrderedHashMap&& other) noexcept
        : Container(std::move(static_cast<Container&>(other))), _index(std::move(other._index)) {
        other._index.clear();
    }
    OrderedHashMap& operator=(const OrderedHashMap& other) {
        if (this != &other) {
            Container::operator=(other);
            _rebuild_index();
        }
        return *this;
    }
    OrderedHashMap& operator=(OrderedHashMap&& other) noexcept {
        if (this != &other) {
            Container::operator=(std::move(static_cast<Container&>(other)));
            _index = std::move(other._index);
            other._index.clear();
        }
        return *this;
    }

    template <class K>
    iterator find(const K& key) {
        auto found = _index.find(KeyView(key));
        return found == _index.end() ? this->end() : this->begin() + found->second;
    }
    template <class K>
    const_iterator find(const K& key) const {
        auto found = _index.find(KeyView(key));
        return found == _index.end() ? this->cend() : this->cbegin() + found->second;
    }
    template <class K>
    size_type count(const K& key) const {
        return _index.count(KeyView(key));
    }

    template <class K, class... Args>
    std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
        auto found = _index.find(KeyView(key));
        if (found != _index.end())
            return {this->begin() + found->second, false};
        Container::emplace_back(std::piecewise_construct,
                                std::forward_as_tuple(std::forward<K>(key)),
                                std::forward_as_tuple(std::forward<Args>(args)...));
        _index.emplace(KeyView(this->back().first), this->size() - 1);
        return {std::prev(this->end()), true};
    }

    template <class K>
    T& operator[](K&& key) {
        return emplace(std::forward<K>(key), T{}).first->second;
    }
    template <class K>
    const T& operator[](const K& key) const {
        return at(key);
    }
    template <class K>
    T& at(const K& key) {
        auto it = find(key);
        if (it == this->end())
            throw std::out_of_range("key not found");
        return it->second;
    }
    template <class K>
    const T& at(const K& key) const {
        auto it = find(key);
        if (it == this->cend())
            throw std::out_of_range("key not found");
        return it->second;
    }

    std::pair<iterator, bool> insert(value_type&& value) {
        return emplace(value.first, std::move(value.second));
    }
    std::pair<iterator, bool> insert(const value_type& value) {
        return emplace(value.first, value.second);
    }
    template <class InputIt>
    void insert(InputIt first, InputIt last) {
        for (; first != last; ++first)
            insert(*first);
    }

    template <class K>
    size_type erase(const K& key) {
        auto it = find(key);
        if (it == this->end())
            return 0;
        erase(it);
        return 1;
    }
    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(const_iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(const_iterator first, const_iterator last) {
        const auto offset = std::distance(this->cbegin(), first);
        if (first == last)
            return this->begin() + offset;
        // Keys are const, so the kept members are moved into a fresh deque.
        Container kept;
        for (auto it = this->begin(); it != this->end(); ++it) {
            const auto position = std::distance(this->begin(), it);
            if (position >= offset && position < offset + std::distance(first, last))
                continue;
            kept.emplace_back(std::piecewise_construct, std::forward_as_tuple(it->first),
                              std::forward_as_tuple(std::move(it->second)));
        }
        Container::swap(kept);
        _rebuild_index();
        return this->begin() + offset;
    }

    void clear() noexcept {
        Container::clear();
        _index.clear();
    }
    void swap(OrderedHashMap& other) noexcept {
        Container::swap(other);
        _index.swap(other._index);
    }

private:
    void _rebuild_index() {
        _index.clear();
        _index.reserve(this->size());
        size_type position = 0;
        for (const value_type& member : *this)
            _index.emplace(KeyView(member.first), position++);
    }

    std::unordered_map<KeyView, size_type> _index;
};

} // namespace orvane
