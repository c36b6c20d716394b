#pragma once

#include "core/nodes/node_function.h"

#include <QStringList>
#include <utility>
#include <vector>

// The node catalogue: categories of node functions keyed by display name, the flat index over
// all of them, and the list of categories created at run time. Used from the GUI thread only.
namespace orvane {

// A small insertion-ordered map; catalogues hold tens of entries, so a linear find is cheapest.
template <typename V> class OrderedMap {
public:
    using Entry = std::pair<QString, V>;

    V* find(const QString& key) {
        for (Entry& e : _entries)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }
    const V* find(const QString& key) const {
        for (const Entry& e : _entries)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }
    bool contains(const QString& key) const { return find(key) != nullptr; }
    // Replaces in place, or appends a new key at the end.
    V& insert(const QString& key, V value) {
        if (V* existing = find(key)) {
            *existing = std::move(value);
            return *existing;
        }
        _entries.emplace_back(key, std::move(value));
        return _entries.back().second;
    }
    bool remove(const QString& key) {
        for (auto it = _entries.begin(); it != _entries.end(); ++it) {
            if (it->first == key) {
                _entries.erase(it);
                return true;
            }
        }
        return false;
    }
    QStringList keys() const {
        QStringList result;
        for (const Entry& e : _entries)
            result << e.first;
        return result;
    }
    bool isEmpty() const { return _entries.empty(); }
    int size() const { return static_cast<int>(_entries.size()); }
    void clear() { _entries.clear(); }
    auto begin() { return _entries.begin(); }
    auto end() { return _entries.end(); }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }

private:
    std::vector<Entry> _entries;
};

using CategoryNodes = OrderedMap<NodeFunctionPtr>;

struct NodeCatalogue {
    OrderedMap<CategoryNodes> NODE_LIBRARY_CATEGORIZED;
    OrderedMap<NodeFunctionPtr> LOCAL_NODE_LIBRARY;
    QStringList CUSTOM_CATEGORIES;
};

// The process-wide catalogue, holding the built-in nodes from the first use on.
NodeCatalogue& node_catalogue();

// Puts the catalogue back to the built-in nodes only (tests start from a known state).
void reset_node_library();

void add_node_to_library(const QString& name, const NodeFunctionPtr& function,
                         const QString& category);
NodeFunctionPtr get_node_function(const QString& name);
QStringList get_all_categories();
CategoryNodes get_nodes_in_category(const QString& category);
bool remove_node_from_library(const QString& name);
QString get_node_source_code(const QString& name);
// A custom node is one made by the user (is_custom), also when it is filed under a built-in
// category, or any node of a custom category.
bool is_custom_node(const QString& name);
// The categories that hold custom nodes: the custom categories in their order (empty ones
// included), then the built-in categories holding a custom node, in catalogue order.
QStringList custom_node_categories();
// The custom nodes of one category, in catalogue order.
CategoryNodes custom_nodes_in(const QString& category);
QString get_node_category(const QString& name);

} // namespace orvane
