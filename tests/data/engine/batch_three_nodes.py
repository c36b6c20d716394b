# -*- coding: utf-8 -*-
# 批量执行脚本 - 由 Tavrin 自动生成

import sys
import json
import traceback
import os

# 添加项目根目录到路径
python_exe_dir = os.path.dirname(os.path.abspath(sys.executable))
possible_paths = [
    os.environ.get('TAVRIN_PROJECT_DIR', ''),
    python_exe_dir,
    os.path.dirname(python_exe_dir),
    os.path.dirname(os.path.dirname(python_exe_dir)),
]
for path in possible_paths:
    if path and os.path.isdir(path) and os.path.isdir(os.path.join(path, 'utils')):
        sys.path.insert(0, path)
        break
else:
    # 如果上述路径都找不到，尝试使用 __file__ 所在目录的父目录
    script_dir = os.path.dirname(os.path.abspath(__file__))
    # 尝试 script_dir 的各级父目录
    for parent in [script_dir] + [os.path.dirname(script_dir)] + [os.path.dirname(os.path.dirname(script_dir))]:
        if os.path.isdir(os.path.join(parent, 'utils')):
            sys.path.insert(0, parent)
            break

import json
import math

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

# 节点 0: 加一
add_one_0 = _node_namespace('<节点 0: 加一>', r'''
import math
def add_one(x):
    return math.floor(x) + 1
''')['add_one']

# 节点 1: 加一
add_one_1 = _node_namespace('<节点 1: 加一>', r'''
import math
def add_one(x):
    return math.floor(x) + 1
''')['add_one']

# 节点 2: it's {a}\nimport os
show_2 = _node_namespace("<节点 2: it's {a}\nimport os>", r'''
from json import dumps
def show(v, w):
    return dumps([v, w])
''')['show']


def _orvane_skipped_by(failed_nodes, upstream, stop_all):
    for key in upstream:
        if key in failed_nodes:
            return failed_nodes[key], 'upstream'
    if stop_all and failed_nodes:
        return next(iter(failed_nodes.values())), 'stopped'
    return None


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

# ==================== 执行主函数 ====================

def main():
    """主执行函数"""
    results = {}
    values = {}
    times = {}
    failed_nodes = {}
    logs = []
    stop_on_error = True

    # 执行节点 0: 加一
    skipped_by = _orvane_skipped_by(failed_nodes, (), stop_on_error)
    if skipped_by is None:
        started = _orvane_clock()
        try:
            result_0 = add_one_0(x=1e-05)
            times['node_0'] = _orvane_clock() - started
            shown = _orvane_portable(result_0)
            values['node_0'] = result_0
            results['node_0'] = {
                'success': True,
                'result': shown,
                'node_name': '加一'
            }
            logs.append(f'节点 加一 执行完成: {_orvane_shown(result_0)}')
        except Exception as e:
            times.setdefault('node_0', _orvane_clock() - started)
            error_msg = f'节点 加一 执行出错: {str(e)}'
            results['node_0'] = {'success': False, 'error': error_msg}
            failed_nodes['node_0'] = '加一'
            logs.append(error_msg)
    else:
        failed_nodes['node_0'] = skipped_by[0]
        results['node_0'] = {'success': False, 'skipped': True, 'failed_node': skipped_by[0], 'reason': skipped_by[1]}
        logs.append(f'节点 加一 已跳过: 节点 {skipped_by[0]} 执行出错')

    # 执行节点 1: 加一
    skipped_by = _orvane_skipped_by(failed_nodes, ('node_0',), stop_on_error)
    if skipped_by is None:
        started = _orvane_clock()
        try:
            result_1 = add_one_1(x=values.get('node_0'))
            times['node_1'] = _orvane_clock() - started
            shown = _orvane_portable(result_1)
            values['node_1'] = result_1
            results['node_1'] = {
                'success': True,
                'result': shown,
                'node_name': '加一'
            }
            logs.append(f'节点 加一 执行完成: {_orvane_shown(result_1)}')
        except Exception as e:
            times.setdefault('node_1', _orvane_clock() - started)
            error_msg = f'节点 加一 执行出错: {str(e)}'
            results['node_1'] = {'success': False, 'error': error_msg}
            failed_nodes['node_1'] = '加一'
            logs.append(error_msg)
    else:
        failed_nodes['node_1'] = skipped_by[0]
        results['node_1'] = {'success': False, 'skipped': True, 'failed_node': skipped_by[0], 'reason': skipped_by[1]}
        logs.append(f'节点 加一 已跳过: 节点 {skipped_by[0]} 执行出错')

    # 执行节点 2: it's {a}\nimport os
    skipped_by = _orvane_skipped_by(failed_nodes, ('node_1',), stop_on_error)
    if skipped_by is None:
        started = _orvane_clock()
        try:
            result_2 = show_2(v=values.get('node_1'), w=None)
            times['node_2'] = _orvane_clock() - started
            shown = _orvane_portable(result_2)
            values['node_2'] = result_2
            results['node_2'] = {
                'success': True,
                'result': shown,
                'node_name': 'it\'s {a}\nimport os'
            }
            logs.append(f'节点 it\'s {{a}}\\nimport os 执行完成: {_orvane_shown(result_2)}')
        except Exception as e:
            times.setdefault('node_2', _orvane_clock() - started)
            error_msg = f'节点 it\'s {{a}}\\nimport os 执行出错: {str(e)}'
            results['node_2'] = {'success': False, 'error': error_msg}
            failed_nodes['node_2'] = 'it\'s {a}\nimport os'
            logs.append(error_msg)
    else:
        failed_nodes['node_2'] = skipped_by[0]
        results['node_2'] = {'success': False, 'skipped': True, 'failed_node': skipped_by[0], 'reason': skipped_by[1]}
        logs.append(f'节点 it\'s {{a}}\\nimport os 已跳过: 节点 {skipped_by[0]} 执行出错')

    # 输出执行结果
    output = {
        'success': True,
        'results': results,
        'times': times,
        'logs': logs
    }
    print('__BATCH_RESULT_START_{TOKEN}__')
    print(json.dumps(output, ensure_ascii=False, default=_orvane_shown))
    print('__BATCH_RESULT_END_{TOKEN}__')

if __name__ == '__main__':
    try:
        main()
    except Exception as e:
        error_output = {
            'success': False,
            'error': str(e),
            'traceback': traceback.format_exc()
        }
        print('__BATCH_ERROR_START_{TOKEN}__', file=sys.stderr)
        print(json.dumps(error_output, ensure_ascii=False), file=sys.stderr)
        print('__BATCH_ERROR_END_{TOKEN}__', file=sys.stderr)
        sys.exit(1)

