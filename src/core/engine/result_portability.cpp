/*
 * Holds two Python snippets as raw strings and hands them out; the portable code is joined after
 * the shown-value code because _orvane_portable calls _orvane_shown.
 */
#include "core/engine/result_portability.h"

namespace orvane {

namespace {

const char* const SHOWN_VALUE_CODE = R"PY(
def _orvane_shown(value):
    try:
        return str(value)
    except Exception as error:
        try:
            kind = type(value).__qualname__
        except Exception:
            kind = '?'
        try:
            reason = '%s: %s' % (type(error).__name__, error)
        except Exception:
            reason = type(error).__name__
        return '<%s 对象，无法显示：%s>' % (kind, reason)

)PY";

// json.dumps with default=_orvane_refuse raises for any value it cannot encode natively, and any
// failure falls through to the shown text. The key walk is needed as well, because dumps silently
// turns number, boolean and None keys into text, which would not come back as the same map.
const char* const PORTABLE_RESULT_CODE = R"PY(
import json as _orvane_json
from time import perf_counter as _orvane_clock


def _orvane_refuse(value):
    raise TypeError(type(value).__name__)


def _orvane_keys_are_text(value):
    stack = [value]
    while stack:
        item = stack.pop()
        if isinstance(item, dict):
            for key, member in item.items():
                if not isinstance(key, str):
                    return False
                stack.append(member)
        elif isinstance(item, (list, tuple)):
            stack.extend(item)
    return True


def _orvane_portable(value):
    try:
        _orvane_json.dumps(value, ensure_ascii=False, default=_orvane_refuse)
        if _orvane_keys_are_text(value):
            return value
    except Exception:
        pass
    return _orvane_shown(value)

)PY";

} // namespace

QString portable_result_code() {
    return QString::fromUtf8(SHOWN_VALUE_CODE) + QString::fromUtf8(PORTABLE_RESULT_CODE);
}

QString shown_value_code() {
    return QString::fromUtf8(SHOWN_VALUE_CODE);
}

} // namespace orvane
