/*
 * Builds the marker pair of a run from a kind and a token, and extracts the text a pair frames in
 * a script's output.
 */
#include "core/engine/result_markers.h"

#include <QRandomGenerator>

namespace orvane {

ResultMarkers ResultMarkers::of(const QString& kind, const QString& token) {
    return {QStringLiteral("__%1_START_%2__").arg(kind, token),
            QStringLiteral("__%1_END_%2__").arg(kind, token)};
}

std::optional<QString> ResultMarkers::block_in(const QString& text) const {
    const qsizetype start_at = text.indexOf(start);
    if (start_at < 0)
        return std::nullopt;
    const qsizetype from = start_at + start.size();
    // The end marker is searched only after the start marker, so an end marker printed earlier in
    // the output is ignored.
    const qsizetype end_at = text.indexOf(end, from);
    if (end_at < 0)
        return std::nullopt;
    return text.mid(from, end_at - from).trimmed();
}

QString new_marker_token() {
    quint32 words[4];
    // Four 32-bit words, each zero-padded to eight hex digits, make the 32 digits; the padding
    // keeps the length fixed, so the word 0x1a becomes 0000001a.
    QRandomGenerator::system()->fillRange(words);
    QString token;
    for (const quint32 word : words)
        token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return token;
}

} // namespace orvane
