/*
 * Ranks node names against a search text by direct text, pinyin and in-order letter matches.
 * Pinyin comes from two tables declared here, looked up by the UTF-16 code unit of each character
 * in one fixed range; both conversions share _convert and differ only in what each syllable adds.
 * An atomic flag can switch the converter off at run time, and then initials fall back to the
 * name's ASCII letters and full pinyin is empty. match_node and search_nodes both score through
 * _priority.
 */
#include "utils/pinyin.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane {

// Defined in the table generated from the Unihan readings at build time.
namespace pinyin_table {
extern const char* const SYLLABLES[];
extern const std::uint16_t SYLLABLE_INDEX[];
} // namespace pinyin_table

namespace {

constexpr char32_t FIRST_CHINESE = 0x4E00;
constexpr char32_t LAST_CHINESE = 0x9FFF;
constexpr int NO_MATCH = 100;

std::atomic<bool> _converter_available{true};

// The plain syllable of a Chinese character, or nullptr when Unihan gives it no reading.
const char* _syllable(char16_t unit) {
    // Callers must pass a unit within FIRST_CHINESE to LAST_CHINESE; index entry 0 means no
    // reading.
    const std::uint16_t index = pinyin_table::SYLLABLE_INDEX[unit - FIRST_CHINESE];
    return index == 0 ? nullptr : pinyin_table::SYLLABLES[index];
}

// Both conversions walk the text the same way; only what a Chinese character adds differs.
template <typename Append> QString _convert(const QString& text, Append append) {
    QString result;
    result.reserve(text.size() * 3);
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        // A character outside the range, including each half of a surrogate pair, or one without a
        // reading is kept as it is.
        const char* syllable = is_chinese_char(unit) ? _syllable(unit) : nullptr;
        if (syllable)
            append(result, syllable);
        else
            result.append(character);
    }
    return result.toLower();
}

// Greedy in-order test: "nd" against "node" takes n at 0 and d at 2. An empty search always
// passes.
bool _subsequence(const QString& search, const QString& target) {
    qsizetype position = 0;
    for (const QChar character : target) {
        if (position < search.size() && character == search.at(position))
            ++position;
    }
    return position == search.size();
}

// match_node once both texts are lower-cased and the search text is not empty.
int _priority(const QString& search, const QString& name) {
    if (name.isEmpty())
        return NO_MATCH;
    if (search == name)
        return 0;
    if (name.startsWith(search))
        return 1;
    if (name.contains(search))
        return 2;
    if (contains_chinese(name)) {
        const QString initials = get_pinyin_initials(name);
        if (initials.startsWith(search))
            return 3;
        if (initials.contains(search))
            return 4;
        const QString full = get_full_pinyin(name);
        if (full.startsWith(search))
            return 3;
        if (full.contains(search))
            return 4;
    }
    // The substring case was settled above.
    return _subsequence(search, name) ? 5 : NO_MATCH;
}

} // namespace

bool pinyin_converter_available() {
    return _converter_available.load();
}

void set_pinyin_converter_available(bool available) {
    _converter_available.store(available);
}

bool is_chinese_char(char32_t character) {
    return character >= FIRST_CHINESE && character <= LAST_CHINESE;
}

bool contains_chinese(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar character) { return is_chinese_char(character.unicode()); });
}

QString get_pinyin_initials(const QString& text) {
    if (text.isEmpty())
        return {};
    if (!pinyin_converter_available()) {
        QString letters;
        // Without the converter only a to z survive lower-casing, so "Add 浮点" gives "add".
        for (const QChar character : text.toLower()) {
            if (character >= QLatin1Char('a') && character <= QLatin1Char('z'))
                letters.append(character);
        }
        return letters;
    }
    return _convert(text, [](QString& result, const char* syllable) {
        result.append(QLatin1Char(syllable[0]));
    });
}

QString get_full_pinyin(const QString& text) {
    if (text.isEmpty() || !pinyin_converter_available())
        return {};
    return _convert(text, [](QString& result, const char* syllable) {
        result.append(QLatin1StringView(syllable));
    });
}

bool fuzzy_match_english(const QString& search, const QString& target) {
    // Unlike match_node, an empty search here matches nothing.
    if (search.isEmpty() || target.isEmpty())
        return false;
    const QString s = search.toLower();
    const QString t = target.toLower();
    return t.contains(s) || _subsequence(s, t);
}

NodeMatch match_node(const QString& search, const QString& name) {
    // An empty search matches every name at the best priority.
    if (search.isEmpty())
        return {true, 0};
    const int priority = _priority(search.toLower(), name.toLower());
    return {priority != NO_MATCH, priority};
}

QStringList search_nodes(const QString& search, const QStringList& names) {
    if (search.isEmpty())
        return names;
    const QString s = search.toLower();
    std::vector<std::pair<int, qsizetype>> found;
    found.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const int priority = _priority(s, names.at(i).toLower());
        if (priority != NO_MATCH)
            found.emplace_back(priority, i);
    }
    // Stable, so names of equal priority keep their input order: "add" over Add, Padding, AddInt
    // scores 0, 2 and 1 and yields Add, AddInt, Padding.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList result;
    result.reserve(qsizetype(found.size()));
    for (const auto& [priority, index] : found)
        result.append(names.at(index));
    return result;
}

} // namespace orvane
