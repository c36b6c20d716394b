#pragma once

#include "utils/printing.h"

#include <QMutex>
#include <QObject>
#include <QString>

// The console stream: every printed message while the main window is open. It announces each
// message through `textWritten` (connect it queued: `write` may run on any thread) and appends
// the message to the log file, one line per non-empty line, with one timestamp per message.
// Appends are serialised; a failed append is reported through `textWritten` and never thrown.
namespace orvane {

class EmittingStream : public QObject, public PrintSink {
    Q_OBJECT
public:
    explicit EmittingStream(QObject* parent = nullptr);

    // Shows and logs one message. Safe from any thread.
    void write(const QString& text, const QString& type = QStringLiteral("normal")) override;
    void flush() {}

    void set_log_path(const QString& directory,
                      const QString& file_name = QStringLiteral("output_log.txt"));
    void set_enabled(bool enabled);
    bool is_enabled() const;

    // The log file's path; creates the log directory (with missing parents) first.
    QString get_log_file_path() const;

Q_SIGNALS:
    void textWritten(const QString& text, const QString& type);

private:
    // Appends the message's lines; returns the error text on failure, a null string otherwise.
    QString _append_to_log(const QString& text, const QString& type);
    QString _log_file_path_locked(QString* error) const;

    mutable QMutex _mutex; // guards the fields below and every append to the file
    QString _log_dir = QStringLiteral("output_logs");
    QString _log_filename = QStringLiteral("output_log.txt");
    bool _enabled = true;
};

} // namespace orvane
