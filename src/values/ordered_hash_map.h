#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

// The object type of the program's JSON values: members in insertion order, looked up through a
// hash index. Members live in a deque, so adding one never moves (or copies) the members already
// there, and finding or inserting a key costs the same for the ten-thousandth key as for the
// first. The index is one flat open-addressing table of member positions (no allocation per
// key). Erasing shifts the members after it and rebuilds the index: values are rarely erased.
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
    template <class InputIt> OrderedHashMap(InputIt first, InputIt last) { insert(first, last); }
    OrderedHashMap(std::initializer_list<value_type> init) { insert(init.begin(), init.end()); }
    OrderedHashMap(const OrderedHashMap& other) : Container(other) { _rebuild_index(); }
    // A deque hands its storage over on a move, so the index's views stay valid.
    OrderedHashMap(OrderedHashMap&& other) noexcept
        : Container(std::move(static_cast<Container&>(other))), _slots(std::move(other._slots)) {
        other._slots.clear();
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
            _slots = std::move(other._slots);
            other._slots.clear();
        }
        return *this;
    }

    template <class K> iterator find(const K& key) {
        const size_type position = _position_of(KeyView(key));
        return position == NOT_FOUND ? this->end() : this->begin() + position;
    }
    template <class K> const_iterator find(const K& key) const {
        const size_type position = _position_of(KeyView(key));
        return position == NOT_FOUND ? this->cend() : this->cbegin() + position;
    }
    template <class K> size_type count(const K& key) const {
        return _position_of(KeyView(key)) == NOT_FOUND ? 0 : 1;
    }

    template <class K, class... Args> std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
        const size_type position = _position_of(KeyView(key));
        if (position != NOT_FOUND)
            return {this->begin() + position, false};
        Container::emplace_back(std::piecewise_construct,
                                std::forward_as_tuple(std::forward<K>(key)),
                                std::forward_as_tuple(std::forward<Args>(args)...));
        _add_to_index(this->size() - 1);
        return {std::prev(this->end()), true};
    }

    template <class K> T& operator[](K&& key) {
        return emplace(std::forward<K>(key), T{}).first->second;
    }
    template <class K> const T& operator[](const K& key) const { return at(key); }
    template <class K> T& at(const K& key) {
        auto it = find(key);
        if (it == this->end())
            throw std::out_of_range("key not found");
        return it->second;
    }
    template <class K> const T& at(const K& key) const {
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
    template <class InputIt> void insert(InputIt first, InputIt last) {
        for (; first != last; ++first)
            insert(*first);
    }

    template <class K> size_type erase(const K& key) {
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
        _slots.clear();
    }
    void swap(OrderedHashMap& other) noexcept {
        Container::swap(other);
        _slots.swap(other._slots);
    }

private:
    static constexpr size_type NOT_FOUND = static_cast<size_type>(-1);

    // A slot holds a member's position plus one (0: empty) and its key's hash.
    struct Slot {
        size_type position_plus_one = 0;
        size_t hash = 0;
    };

    static size_t _hash(KeyView key) { return std::hash<KeyView>{}(key); }

    size_type _position_of(KeyView key) const {
        if (_slots.empty())
            return NOT_FOUND;
        const size_t hash = _hash(key);
        const size_t mask = _slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = _slots[i];
            if (slot.position_plus_one == 0)
                return NOT_FOUND;
            if (slot.hash == hash &&
                KeyView(Container::operator[](slot.position_plus_one - 1).first) == key)
                return slot.position_plus_one - 1;
        }
    }

    void _insert_slot(size_type position, size_t hash) {
        const size_t mask = _slots.size() - 1;
        size_t i = hash & mask;
        while (_slots[i].position_plus_one != 0)
            i = (i + 1) & mask;
        _slots[i] = {position + 1, hash};
    }

    // The table stays at most half full, so probe runs stay short.
    void _add_to_index(size_type position) {
        if (this->size() * 2 > _slots.size())
            _grow_index();
        _insert_slot(position, _hash(KeyView(Container::operator[](position).first)));
    }

    // Doubles the table, moving the slots of the members already indexed (their hashes are
    // known; the positions have not changed).
    void _grow_index() {
        std::vector<Slot> old = std::move(_slots);
        _slots.assign(std::max<size_t>(8, old.size() * 2), Slot{});
        for (const Slot& slot : old)
            if (slot.position_plus_one != 0)
                _insert_slot(slot.position_plus_one - 1, slot.hash);
    }

    // Indexes every member afresh (after a copy or an erase moved them).
    void _rebuild_index() {
        size_t capacity = 8;
        while (capacity < this->size() * 2)
            capacity *= 2;
        _slots.assign(capacity, Slot{});
        size_type position = 0;
        for (const value_type& member : *this)
            _insert_slot(position++, _hash(KeyView(member.first)));
    }

    std::vector<Slot> _slots;
};

} // namespace orvane
