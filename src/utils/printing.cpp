#include "utils/printing.h"

#include <QMutex>
#include <QMutexLocker>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>
#include <cstdio>

namespace orvane {

namespace {
// Writers hold the read side while they use the sink; replacing the sink takes the write side,
// so once set_print_sink(nullptr) returns no thread is still inside the old sink and its owner
// may destroy it. Recursive: a sink may print while it writes.
QReadWriteLock g_sink_lock(QReadWriteLock::Recursive);
PrintSink* g_sink = nullptr;
QMutex g_stdout_mutex;

void emit_message(const QString& text, const QString& type) {
    QReadLocker lock(&g_sink_lock);
    if (g_sink)
        g_sink->write(text, type);
    else
        write_stdout(text);
}
} // namespace

void set_print_sink(PrintSink* sink) {
    QWriteLocker lock(&g_sink_lock);
    g_sink = sink;
}

PrintSink* print_sink() {
    QReadLocker lock(&g_sink_lock);
    return g_sink;
}

void write_stdout(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    QMutexLocker lock(&g_stdout_mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void print(const QString& text) {
    emit_message(text + QLatin1Char('\n'), QStringLiteral("normal"));
}

void colored_print(const QString& text, const QString& type) {
    emit_message(text + QLatin1Char('\n'), type);
}

} // namespace orvane
