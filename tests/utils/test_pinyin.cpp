/*
 * Tests for the node-search name matching. They cover conversion of text to pinyin initials and
 * full pinyin, detection of Chinese characters, English fuzzy matching, the priority that
 * match_node assigns, and the ordering from search_nodes. Most functions are data-driven: a
 * `_data` slot builds named rows and the paired slot fetches and compares them. Whether the pinyin
 * converter is available is a global switch set through set_pinyin_converter_available.
 * match_priority and fall_backs_without_converter change it, so cleanup puts it back on.
 */
#include "utils/pinyin.h"

#include <QTest>

using namespace orvane;

// Name matching for the node search: the pinyin conversions from the generated table, every
// priority rule, the fall-backs without the converter and the order of the search results.
class TestPinyin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Turns the global converter switch back on after each test, so a test that disabled it cannot
    // change the results of later ones.
    void cleanup() { set_pinyin_converter_available(true); }

    void conversions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<QString>("full");
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("chinese") << "浮点数"
                                 << "fds"
                                 << "fudianshu";
        // The initials reduce zh, ch and sh to their first letter, while the full pinyin keeps
        // them, so 中 gives z but zhong.
        QTest::newRow("zh ch sh give one letter") << "中茶书"
                                                  << "zcs"
                                                  << "zhongchashu";
        // A ü final is written as v in both forms, so 绿 gives lv.
        QTest::newRow("u with diaeresis") << "绿女"
                                          << "ln"
                                          << "lvnv";
        // A Latin run is copied lower-cased and the space is kept, so "List 循环" becomes "list xh"
        // and "list xunhuan".
        QTest::newRow("latin run kept and lower-cased") << "List 循环"
                                                        << "list xh"
                                                        << "list xunhuan";
        // The first and last characters of the conversion table, U+4E00 and U+9FA5, both convert.
        QTest::newRow("block edges") << "一\u9FA5"
                                     << "yy"
                                     << "yiyu";
        // U+3400 is outside the handled block and passes through unchanged, while the Latin A is
        // still lower-cased.
        QTest::newRow("extension A is not chinese") << "\u3400A"
                                                    << "\u3400a"
                                                    << "\u3400a";
        QTest::newRow("latin only") << "Debug"
                                    << "debug"
                                    << "debug";
    }
    void conversions() {
        QFETCH(QString, text);
        QFETCH(QString, initials);
        QFETCH(QString, full);
        QCOMPARE(get_pinyin_initials(text), initials);
        QCOMPARE(get_full_pinyin(text), full);
    }

    void chinese_characters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("chinese");
        // Detection accepts U+4E00 to U+9FFF inclusive; the rows test both edges and the code
        // points just outside them.
        QTest::newRow("first") << "\u4E00" << true;
        QTest::newRow("last") << "\u9FFF" << true;
        QTest::newRow("before") << "\u4DFF" << false;
        QTest::newRow("after") << "\uA000" << false;
        QTest::newRow("extension A") << "\u3400" << false;
        QTest::newRow("mixed") << "List 循环" << true;
        QTest::newRow("latin") << "float" << false;
        QTest::newRow("empty") << "" << false;
    }
    void chinese_characters() {
        QFETCH(QString, text);
        QFETCH(bool, chinese);
        QCOMPARE(contains_chinese(text), chinese);
        // Only single-character rows also check is_chinese_char, which takes one UTF-16 unit.
        if (text.size() == 1)
            QCOMPARE(is_chinese_char(text.at(0).unicode()), chinese);
    }

    void fuzzy_match_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("matched");
        QTest::newRow("empty search") << ""
                                      << "float" << false;
        QTest::newRow("empty target") << "f"
                                      << "" << false;
        // A case-insensitive substring matches at once, so "OAT" is found in "float".
        QTest::newRow("substring") << "OAT"
                                   << "float" << true;
        // Otherwise each search letter must appear in order, and each target letter can be used
        // only once, so "ff" fails on "float" because it has one f.
        QTest::newRow("in order") << "flt"
                                  << "Float" << true;
        QTest::newRow("out of order") << "tf"
                                      << "float" << false;
        QTest::newRow("letter used once") << "ff"
                                          << "float" << false;
    }
    void fuzzy_match() {
        QFETCH(QString, search);
        QFETCH(QString, target);
        QFETCH(bool, matched);
        QCOMPARE(fuzzy_match_english(search, target), matched);
    }

    // From the rows below, priorities are 0 for a whole-name match or an empty search, 1 for a
    // prefix and 2 for a part of the name. A prefix of the initials or full pinyin gives 3, a part
    // of either gives 4, letters in order give 5, and 100 means no match.
    void match_priority_data() {
        QTest::addColumn<bool>("converter");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("priority");
        QTest::newRow("empty search") << true << ""
                                      << "浮点数" << 0;
        QTest::newRow("empty search, empty name") << true << ""
                                                  << "" << 0;
        // An empty search gives 0 even against an empty name, but a non-empty search against an
        // empty name gives 100.
        QTest::newRow("empty name") << true << "f"
                                    << "" << 100;
        // "fds", "fd" and "f" are prefixes of the initials fds, and "fudian" is a prefix of
        // fudianshu, so all give 3.
        QTest::newRow("fds") << true << "fds"
                             << "浮点数" << 3;
        QTest::newRow("fd") << true << "fd"
                            << "浮点数" << 3;
        QTest::newRow("f") << true << "f"
                           << "浮点数" << 3;
        QTest::newRow("fudian") << true << "fudian"
                                << "浮点数" << 3;
        // "ds" lies inside fds and "dian" inside fudianshu without starting either, so both give
        // 4.
        QTest::newRow("ds") << true << "ds"
                            << "浮点数" << 4;
        QTest::newRow("dian") << true << "dian"
                              << "浮点数" << 4;
        // No form of 浮点数 contains "float" and its letters do not appear in order, so the result is
        // 100.
        QTest::newRow("float vs chinese") << true << "float"
                                          << "浮点数" << 100;
        QTest::newRow("whole") << true << "float"
                               << "float" << 0;
        QTest::newRow("prefix") << true << "flo"
                                << "float" << 1;
        QTest::newRow("part") << true << "oat"
                              << "float" << 2;
        // "fot" is neither a prefix nor a part of "float", but f, o and t appear in that order, so
        // it gives 5.
        QTest::newRow("fot") << true << "fot"
                             << "float" << 5;
        QTest::newRow("flt") << true << "flt"
                             << "float" << 5;
        QTest::newRow("ft") << true << "ft"
                            << "float" << 5;
        QTest::newRow("tf") << true << "tf"
                            << "float" << 100;
        QTest::newRow("chinese prefix") << true << "打印"
                                        << "打印节点" << 1;
        QTest::newRow("dy") << true << "dy"
                            << "打印节点" << 3;
        QTest::newRow("chinese part") << true << "印节"
                                      << "打印节点" << 2;
        QTest::newRow("case") << true << "Flo"
                              << "float" << 1;
        // The initials of "List 循环" are "list xh", which contains "xh" but does not start with it,
        // so it gives 4. "xunh" lies inside "list xunhuan" and also gives 4.
        QTest::newRow("mixed initials") << true << "xh"
                                        << "List 循环" << 4;
        QTest::newRow("mixed full pinyin part") << true << "xunh"
                                                << "List 循环" << 4;
        // The in-order rule also works on Chinese: 打 and then 节 appear in order in 打印节点.
        QTest::newRow("chinese in order") << true << "打节"
                                          << "打印节点" << 5;
        // A blank search is not treated as empty. " " is not in "float", so it gives 100, but it
        // is part of "List 循环", so it gives 2.
        QTest::newRow("blank is not empty") << true << " "
                                            << "float" << 100;
        QTest::newRow("blank in name") << true << " "
                                       << "List 循环" << 2;
        // With the converter off, no pinyin form is matched, so 浮点数 no longer matches "fds", while
        // direct matches still work.
        QTest::newRow("off: fds") << false << "fds"
                                  << "浮点数" << 100;
        QTest::newRow("off: float") << false << "float"
                                    << "float" << 0;
        // With the converter on, the Chinese characters add letters between L and i, so "li" is
        // not a prefix of any form. Only the in-order rule applies, giving 5. With it off, the
        // initials are "list", so "li" is a prefix and gives 3.
        QTest::newRow("on: letters between characters") << true << "li"
                                                        << "L循i环st" << 5;
        QTest::newRow("off: initials keep the letters") << false << "li"
                                                        << "L循i环st" << 3;
    }
    void match_priority() {
        QFETCH(bool, converter);
        QFETCH(QString, search);
        QFETCH(QString, name);
        QFETCH(int, priority);
        set_pinyin_converter_available(converter);
        const NodeMatch match = match_node(search, name);
        QCOMPARE(match.priority, priority);
        // matched must be true exactly when the priority is not 100.
        QCOMPARE(match.matched, priority != 100);
    }

    void fall_backs_without_converter() {
        set_pinyin_converter_available(false);
        // Without the converter, the initials keep only the Latin letters, lower-cased, and drop
        // the Chinese, the spaces and the digit. The full pinyin is empty.
        QCOMPARE(get_pinyin_initials("List 循环 2"), QString("list"));
        QCOMPARE(get_full_pinyin("浮点数"), QString());
    }

    void search_order_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("found");
        const QStringList names{"打印节点", "浮点数", "float"};
        // An empty search returns every name in its input order.
        QTest::newRow("empty keeps the list") << "" << names << names;
        // "float" is a prefix match (1) and 浮点数 an initials match (3), so float comes first. 打印节点
        // does not match and is dropped.
        QTest::newRow("priority order") << "f" << names << QStringList{"float", "浮点数"};
        QTest::newRow("none") << "zzz" << names << QStringList{};
        // Equal priorities keep the input order, whichever way round it is.
        QTest::newRow("stable") << "f" << QStringList{"fb", "浮点数", "fa", "发送"}
                                << QStringList{"fb", "fa", "浮点数", "发送"};
        // In reverse, fa and fb (prefix, 1) come first in their input order, then 发送 and 浮点数 in
        // theirs.
        QTest::newRow("stable reversed") << "f" << QStringList{"发送", "fa", "浮点数", "fb"}
                                         << QStringList{"fa", "fb", "发送", "浮点数"};
    }
    void search_order() {
        QFETCH(QString, search);
        QFETCH(QStringList, names);
        QFETCH(QStringList, found);
        // search_nodes drops non-matches and sorts by priority, keeping the input order when
        // priorities are equal.
        QCOMPARE(search_nodes(search, names), found);
    }
};

QTEST_GUILESS_MAIN(TestPinyin)
#include "test_pinyin.moc"
