#pragma once

#include <QString>

// The one printing path of the program. Messages go to the installed sink (the console stream
// while the main window is open) or, when none is installed, to standard output. Safe to call
// from any thread.
namespace orvane {

class PrintSink {
public:
    virtual ~PrintSink() = default;
    // Receives one whole message, line break included, with its type ("normal", "error", ...).
    virtual void write(const QString& text, const QString& type) = 0;
};

// Installs the destination of printed text; nullptr sends it back to standard output.
void set_print_sink(PrintSink* sink);
PrintSink* print_sink();

// Prints a text and a line break as a "normal" message.
void print(const QString& text);

// Prints a text and a line break as a message of an explicit type. Without a sink the text goes
// to standard output as it is.
void colored_print(const QString& text, const QString& type = QStringLiteral("normal"));

// Writes a text to standard output as it is, serialised with every other writer.
void write_stdout(const QString& text);

} // namespace orvane
