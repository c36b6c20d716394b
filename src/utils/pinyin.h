#pragma once

#include <QString>
#include <QStringList>

namespace orvane {

// Matching of node names against what the user types in the node search: the name itself, a
// part of it, the first letters or the full syllables of its pinyin, or its letters in order.
// The pinyin of a Chinese character is its customary Mandarin reading without tone marks; the
// vowel u with diaeresis is written "v".

// The outcome of matching one name; the smaller the priority, the better the match.
struct NodeMatch {
    bool matched = false;
    int priority = 100;
};

// Whether the converter from Chinese characters to pinyin is used (it is, unless turned off).
bool pinyin_converter_available();
// Turns the converter off or on again, for the fall-backs without it.
void set_pinyin_converter_available(bool available);

bool is_chinese_char(char32_t character);
bool contains_chinese(const QString& text);

// The first letter of each Chinese character's syllable, runs of other characters unchanged,
// lower-cased: "浮点数" gives "fds".
QString get_pinyin_initials(const QString& text);
// The syllables of the Chinese characters, runs of other characters unchanged, lower-cased:
// "浮点数" gives "fudianshu".
QString get_full_pinyin(const QString& text);

// Whether the search text occurs in the target, or its characters occur there in order.
bool fuzzy_match_english(const QString& search, const QString& target);

NodeMatch match_node(const QString& search, const QString& name);
// The matching names by priority; names of equal priority keep their order.
QStringList search_nodes(const QString& search, const QStringList& names);

} // namespace orvane
