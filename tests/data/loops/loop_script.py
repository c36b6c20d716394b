# -*- coding: utf-8 -*-
# 循环批量执行脚本 - 由 Tavrin 自动生成

import sys
import json
import os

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


# ==================== 节点函数定义 ====================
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

# 节点：it's {x}
scale_0 = _node_namespace("<节点 0: it's {x}>", r'''
import math

def scale(x, factor):
    return x * factor
''')['scale']

# ==================== 执行主函数 ====================
iterator_values = json.loads('["甲", 2]')
all_results = []
errors = []
times = {}
results = {}

for iter_idx, iterator_value in enumerate(iterator_values):
    results = {}
    logs = []
    # 执行节点：it's {x}
    started = _orvane_clock()
    try:
        result_node_0 = scale_0(x=iterator_value, factor=3)
        results['node_0'] = result_node_0
        logs.append(f'节点 it\'s {{x}} 执行完成：{_orvane_shown(result_node_0)}')
    except Exception as e:
        logs.append(f'节点 it\'s {{x}} 执行出错：{e}')
        results['node_0'] = None
        errors.append({'iteration': iter_idx, 'node': 'node_0', 'error': str(e)})
    times['node_0'] = times.get('node_0', 0.0) + _orvane_clock() - started

    # 收集本次迭代结果（使用节点：node_0)
    all_results.append(_orvane_portable(results.get('node_0')))

# 输出执行结果
output = {
    'success': True,
    'results': all_results,
    'errors': errors,
    'times': times,
    'last_results': {key: _orvane_portable(value) for key, value in results.items()},
    'logs': logs
}
print('__LOOP_RESULT_START_{TOKEN}__')
print(json.dumps(output, ensure_ascii=False, default=_orvane_shown))
print('__LOOP_RESULT_END_{TOKEN}__')