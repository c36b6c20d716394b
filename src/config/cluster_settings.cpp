/*
 * Keeps an optional scheduler address for the whole process behind a mutex. Once it is given, it
 * wins over the stored setting, and the setting is no longer read.
 */
#include "config/cluster_settings.h"

#include "config/settings.h"

#include <QMutex>
#include <QMutexLocker>
#include <optional>

namespace orvane {

namespace {

QMutex& process_address_lock() {
    static QMutex lock;
    return lock;
}

std::optional<QString>& process_address() {
    static std::optional<QString> address;
    return address;
}

} // namespace

QString dask_scheduler_address() {
    {
        QMutexLocker lock(&process_address_lock());
        // An address given as empty still counts as given, so an empty one hides a non-empty
        // setting and makes runs local.
        if (process_address())
            return *process_address();
    }
    return setting_string(DASK_SCHEDULER_KEY, QString()).trimmed();
}

void set_dask_scheduler_for_process(const QString& address) {
    QMutexLocker lock(&process_address_lock());
    process_address() = address.trimmed();
}

} // namespace orvane
