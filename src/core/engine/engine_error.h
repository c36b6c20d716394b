#pragma once

#include <QString>
#include <stdexcept>

// Failures of the execution engine. They carry the user-visible text; the entry points that a
// user triggers catch them and print it.
namespace orvane {

class EngineError : public std::runtime_error {
public:
    explicit EngineError(const QString& message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    const QString& message() const { return _message; }

private:
    QString _message;
};

// No node interpreter was found, or the given one does not exist.
class InterpreterNotFoundError : public EngineError {
public:
    using EngineError::EngineError;
};

// A child process ran past its time-out and was killed.
class ExecutionTimeoutError : public EngineError {
public:
    using EngineError::EngineError;
};

// The text of any failure caught at an entry point.
inline QString failure_text(const std::exception& e) {
    if (auto* engine = dynamic_cast<const EngineError*>(&e))
        return engine->message();
    return QString::fromUtf8(e.what());
}

} // namespace orvane
