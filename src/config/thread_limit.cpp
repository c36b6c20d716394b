#include "config/thread_limit.h"

#include "config/settings.h"

#include <QThread>
#include <algorithm>
#include <cmath>

namespace orvane {

int default_multithread_limit() {
    return std::clamp(4 * QThread::idealThreadCount(), 1, MULTITHREAD_LIMIT_CEILING);
}

int multithread_limit() {
    const Json stored = settings().get(MULTITHREAD_LIMIT_KEY, 0);
    // Read wide: a huge stored number must not wrap round to a small or negative one.
    double value = 0;
    if (stored.is_number_unsigned())
        value = double(std::min<quint64>(stored.get<quint64>(), MULTITHREAD_LIMIT_CEILING));
    else if (stored.is_number_integer())
        value = double(std::clamp<qint64>(stored.get<qint64>(), 0, MULTITHREAD_LIMIT_CEILING));
    else if (stored.is_number_float())
        value = stored.get<double>();
    if (!(value >= 1)) // also NaN
        return default_multithread_limit();
    return int(std::min(std::floor(value), double(MULTITHREAD_LIMIT_CEILING)));
}

} // namespace orvane
