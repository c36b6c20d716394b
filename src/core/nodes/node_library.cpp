/*
 * Keeps one process-wide node catalogue, built on first use from the built-in node functions. It
 * holds two indexes that must agree: per-category maps of name to function, and a flat name index.
 * Adding writes both indexes, records a newly created category as custom, then emits
 * node_type_added. Removing drops the name from the flat index and from the first category holding
 * it. The query functions read the same catalogue, and the custom-node ones combine the custom
 * category list with each function's is_custom flag.
 */
#include "core/nodes/node_library.h"

#include "core/nodes/builtin_nodes.h"
#include "core/nodes/node_library_events.h"

namespace orvane {

namespace {

void fill_builtin(NodeCatalogue& catalogue) {
    for (const NodeFunctionPtr& function : builtin_node_functions()) {
        // A category is created the first time one of its functions appears; a later function with
        // an existing name replaces the earlier one in place, in both indexes.
        CategoryNodes* nodes = catalogue.NODE_LIBRARY_CATEGORIZED.find(function->category);
        if (!nodes)
            nodes = &catalogue.NODE_LIBRARY_CATEGORIZED.insert(function->category, {});
        nodes->insert(function->name, function);
        catalogue.LOCAL_NODE_LIBRARY.insert(function->name, function);
    }
}

} // namespace

NodeCatalogue& node_catalogue() {
    // The lambda runs once, on the first call, and every later call returns the same object.
    static NodeCatalogue catalogue = [] {
        NodeCatalogue created;
        fill_builtin(created);
        return created;
    }();
    return catalogue;
}

void reset_node_library() {
    NodeCatalogue& catalogue = node_catalogue();
    // Assigning into the same static keeps every reference from node_catalogue() valid, while
    // pointers into its old entries are gone.
    catalogue = NodeCatalogue{};
    fill_builtin(catalogue);
}

void add_node_to_library(const QString& name, const NodeFunctionPtr& function,
                         const QString& category) {
    NodeCatalogue& catalogue = node_catalogue();
    CategoryNodes* nodes = catalogue.NODE_LIBRARY_CATEGORIZED.find(category);
    if (!nodes) {
        nodes = &catalogue.NODE_LIBRARY_CATEGORIZED.insert(category, {});
        // Only a category new to the catalogue counts as custom, so a node filed under a built-in
        // category leaves CUSTOM_CATEGORIES alone.
        if (!catalogue.CUSTOM_CATEGORIES.contains(category))
            catalogue.CUSTOM_CATEGORIES.append(category);
    }
    nodes->insert(name, function);
    catalogue.LOCAL_NODE_LIBRARY.insert(name, function);
    function->category = category;
    // Emitted after both indexes hold the function, so listeners can already look the name up.
    Q_EMIT node_library_events().node_type_added(name);
}

NodeLibraryEvents& node_library_events() {
    static NodeLibraryEvents* events = new NodeLibraryEvents(); // lives as long as the program
    return *events;
}

NodeFunctionPtr get_node_function(const QString& name) {
    const NodeFunctionPtr* found = node_catalogue().LOCAL_NODE_LIBRARY.find(name);
    return found ? *found : nullptr;
}

QStringList get_all_categories() { return node_catalogue().NODE_LIBRARY_CATEGORIZED.keys(); }

CategoryNodes get_nodes_in_category(const QString& category) {
    const CategoryNodes* nodes = node_catalogue().NODE_LIBRARY_CATEGORIZED.find(category);
    return nodes ? *nodes : CategoryNodes{};
}

bool remove_node_from_library(const QString& name) {
    NodeCatalogue& catalogue = node_catalogue();
    // An unknown name changes nothing and reports false.
    if (!catalogue.LOCAL_NODE_LIBRARY.remove(name))
        return false;
    for (auto& [category, nodes] : catalogue.NODE_LIBRARY_CATEGORIZED) {
        if (!nodes.remove(name))
            continue;
        if (nodes.isEmpty()) {
            const QString emptied = category; // copied: the entry is about to go
            catalogue.NODE_LIBRARY_CATEGORIZED.remove(emptied);
            catalogue.CUSTOM_CATEGORIES.removeAll(emptied);
        }
        // Only the first category holding the name is changed; stopping here also keeps the loop
        // from advancing an iterator that the erase above invalidated.
        break;
    }
    return true;
}

QString get_node_source_code(const QString& name) {
    const NodeFunctionPtr function = get_node_function(name);
    return function ? function->source : QString();
}

bool is_custom_node(const QString& name) {
    const NodeCatalogue& catalogue = node_catalogue();
    // A node in a custom category counts as custom even without is_custom; otherwise the flag
    // decides.
    for (const QString& category : catalogue.CUSTOM_CATEGORIES) {
        const CategoryNodes* nodes = catalogue.NODE_LIBRARY_CATEGORIZED.find(category);
        if (nodes && nodes->contains(name))
            return true;
    }
    const NodeFunctionPtr function = get_node_function(name);
    return function && function->is_custom;
}

QStringList custom_node_categories() {
    const NodeCatalogue& catalogue = node_catalogue();
    QStringList categories = catalogue.CUSTOM_CATEGORIES;
    for (const auto& [category, nodes] : catalogue.NODE_LIBRARY_CATEGORIZED) {
        if (categories.contains(category))
            continue;
        for (const auto& [name, function] : nodes)
            if (function && function->is_custom) {
                categories << category;
                break;
            }
    }
    return categories;
}

CategoryNodes custom_nodes_in(const QString& category) {
    const NodeCatalogue& catalogue = node_catalogue();
    const CategoryNodes* nodes = catalogue.NODE_LIBRARY_CATEGORIZED.find(category);
    if (!nodes)
        return {};
    if (catalogue.CUSTOM_CATEGORIES.contains(category))
        return *nodes;
    CategoryNodes custom;
    for (const auto& [name, function] : *nodes)
        if (function && function->is_custom)
            custom.insert(name, function);
    return custom;
}

QString get_node_category(const QString& name) {
    for (const auto& [category, nodes] : node_catalogue().NODE_LIBRARY_CATEGORIZED)
        if (nodes.contains(name))
            return category;
    // Categories are searched in catalogue order; a name in none of them gives an empty string.
    return QString();
}

} // namespace orvane
