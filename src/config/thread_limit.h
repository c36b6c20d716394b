#pragma once

#include <QString>

// How many node interpreters one multithread node may run at once. Each "thread" of a
// multithread node is an interpreter process of its own, so the count a graph stores is capped
// by this setting: 0 (or nothing) means 4 × the processor count, and no setting goes past 256.
namespace orvane {

inline const QString MULTITHREAD_LIMIT_KEY = QStringLiteral("execution.max_threads");
inline constexpr int MULTITHREAD_LIMIT_CEILING = 256;

// 4 × the processor count, at most MULTITHREAD_LIMIT_CEILING.
int default_multithread_limit();

// The limit the settings ask for: a positive whole number is taken (capped at the ceiling);
// 0, a missing or unusable value gives the default.
int multithread_limit();

} // namespace orvane
