#pragma once

#include <QString>

// Where multithread nodes run their elements: empty for this machine, else the address of a
// Dask scheduler ("tcp://host:8786") whose workers run them. The setting holds the address for
// every run; `orvane run --dask-scheduler` gives one for the runs of that process only.
namespace orvane {

inline const QString DASK_SCHEDULER_KEY = QStringLiteral("execution.dask_scheduler");

// The address runs use: the one given for this process, else the setting's (trimmed; a value
// that is not text counts as empty).
QString dask_scheduler_address();

// Gives the address for the runs of this process, over the setting; nothing written anywhere.
void set_dask_scheduler_for_process(const QString& address);

} // namespace orvane
