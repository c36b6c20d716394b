#pragma once

#include <QString>
#include <optional>

// The marker lines that frame the block a generated script prints its results (or its failure)
// in. Every run gets its own random token inside its markers, so neither text that a node
// prints nor a value it returns can imitate them.
namespace orvane {

struct ResultMarkers {
    QString start;
    QString end;

    // "__{kind}_START_{token}__" and "__{kind}_END_{token}__".
    static ResultMarkers of(const QString& kind, const QString& token);

    // The trimmed text between the first start marker and the first end marker after it;
    // nullopt when either is missing.
    std::optional<QString> block_in(const QString& text) const;
};

// 32 random hexadecimal digits from the system's random source.
QString new_marker_token();

} // namespace orvane
