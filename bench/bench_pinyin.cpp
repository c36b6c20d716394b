// Filtering the node catalogue on one keystroke: search_nodes over 2,000 node names, mixed
// Chinese, Latin and both, for search texts as they grow letter by letter. Prints the median
// time of each; one keystroke must take well under a frame (16 ms).
//
//   ./bench_pinyin

#include "utils/pinyin.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace orvane;

namespace {

// Names built from characters of real node names, so the pinyin walk does its usual work.
QStringList catalogue(int count) {
    const QString characters = QStringLiteral(
        "浮点数整字符串列表字典循环打印节点读取写入文件路径图像数据表格求和平均最大小值排序过滤"
        "合并拆分转换格式时间日期随机选择条件判断网络请求下载上传压缩解密加密编码模型训练预测");
    const QStringList words{"List", "Debug", "float", "int", "JSON", "HTTP", "CSV", "API"};
    std::mt19937 random(20261214);
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString name;
        const int kind = i % 4;
        if (kind == 1 || kind == 3)
            name += words.at(int(random() % words.size())) + QLatin1Char(' ');
        if (kind != 3) {
            const int length = 2 + int(random() % 5);
            for (int c = 0; c < length; ++c)
                name += characters.at(int(random() % characters.size()));
        }
        if (kind == 3)
            name += words.at(int(random() % words.size()));
        names.append(name);
    }
    return names;
}

} // namespace

int main() {
    const QStringList names = catalogue(2000);
    std::printf("search_nodes over %lld names, median of 51 runs\n", (long long)names.size());
    for (const char* search : {"f", "fd", "fds", "fudian", "dian", "x", "lis", "浮点"}) {
        std::vector<double> times;
        qsizetype found = 0;
        for (int run = 0; run < 51; ++run) {
            QElapsedTimer timer;
            timer.start();
            found = search_nodes(QString::fromUtf8(search), names).size();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::nth_element(times.begin(), times.begin() + 25, times.end());
        std::printf("  %-8s %5lld found  %7.3f ms\n", search, (long long)found, times[25]);
    }
    return 0;
}
