# -*- coding: utf-8 -*-
import sys, json, os
# 添加项目根目录到路径
python_exe_dir = os.path.dirname(os.path.abspath(sys.executable))
possible_paths = [
    os.environ.get('TAVRIN_PROJECT_DIR', ''),
    python_exe_dir,
    os.path.dirname(python_exe_dir),
]
for path in possible_paths:
    if path and os.path.isdir(path) and os.path.isdir(os.path.join(path, 'utils')):
        sys.path.insert(0, path)
        break

import math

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



def _node_namespace(label, source):
    """运行一个节点的代码，交回它自己的命名空间：各节点的同名函数、常量与辅助函数互不覆盖。"""
    import linecache
    if source.startswith('\n'):
        source = source[1:]
    namespace = {'__name__': __name__}
    if '__file__' in globals():
        namespace['__file__'] = __file__
    linecache.cache[label] = (len(source), None, source.splitlines(True), label)
    exec(compile(source, label, 'exec'), namespace)
    return namespace

scale_0 = _node_namespace('<节点 0: 缩放>', r'''
import math

def scale(x, factor):
    return x * factor
''')['scale']

iterator_value = json.loads('{"k": "甲"}')
_results = {}
_errors = []
_times = {}

_started = _orvane_clock()
try:
    _results['node_0'] = scale_0(x=iterator_value, factor=3)
except Exception as _e:
    import traceback
    print(f'[节点错误] node_0 (scale): {_e}', file=__import__("sys").stderr)
    traceback.print_exc(file=__import__("sys").stderr)
    _results['node_0'] = None
    _errors.append({'node': 'node_0', 'error': str(_e)})
_times['node_0'] = _orvane_clock() - _started

_final = _orvane_portable(_results.get('node_0'))
print('__THREAD_RESULT_START_{TOKEN}__')
print(json.dumps({'success': True, 'result': _final, 'errors': _errors, 'times': _times}, ensure_ascii=False, default=_orvane_shown))
print('__THREAD_RESULT_END_{TOKEN}__')