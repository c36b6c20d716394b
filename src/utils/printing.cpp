#include "utils/printing.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <cstdio>

namespace orvane {

namespace {
std::atomic<PrintSink*> g_sink{nullptr};
QMutex g_stdout_mutex;
} // namespace

void set_print_sink(PrintSink* sink) { g_sink.store(sink); }

PrintSink* print_sink() { return g_sink.load(); }

void write_stdout(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    QMutexLocker lock(&g_stdout_mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void print(const QString& text) {
    if (PrintSink* sink = g_sink.load())
        sink->write(text + QLatin1Char('\n'), QStringLiteral("normal"));
    else
        write_stdout(text + QLatin1Char('\n'));
}

void colored_print(const QString& text, const QString& type) {
    if (PrintSink* sink = g_sink.load())
        sink->write(text + QLatin1Char('\n'), type);
    else
        write_stdout(text + QLatin1Char('\n'));
}

} // namespace orvane
