#pragma once

#include <QString>
#include <QStringList>

#include <random>

// Node names for benchmarks, built from characters of real node names so that the pinyin walk
// does its usual work: Chinese only, a Latin word then Chinese, or two Latin words, in turn.
namespace orvane::bench {

inline QString sample_node_name(std::mt19937& random, int index) {
    static const QString characters = QStringLiteral(
        "浮点数整字符串列表字典循环打印节点读取写入文件路径图像数据表格求和平均最大小值排序过滤"
        "合并拆分转换格式时间日期随机选择条件判断网络请求下载上传压缩解密加密编码模型训练预测");
    static const QStringList words{"List", "Debug", "float", "int", "JSON", "HTTP", "CSV", "API"};
    QString name;
    const int kind = index % 4;
    if (kind == 1 || kind == 3)
        name += words.at(int(random() % words.size())) + QLatin1Char(' ');
    if (kind != 3) {
        const int length = 2 + int(random() % 5);
        for (int c = 0; c < length; ++c)
            name += characters.at(int(random() % characters.size()));
    }
    if (kind == 3)
        name += words.at(int(random() % words.size()));
    return name;
}

} // namespace orvane::bench
