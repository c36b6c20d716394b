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

import math

def scale(x, factor):
    return x * factor

iterator_value = json.loads('{"k": "甲"}')
_results = {}
_errors = []

try:
    _results['node_0'] = scale(x=iterator_value, factor=3)
except Exception as _e:
    import traceback
    print(f'[节点错误] node_0 (scale): {_e}', file=__import__("sys").stderr)
    traceback.print_exc(file=__import__("sys").stderr)
    _results['node_0'] = None
    _errors.append({'node': 'node_0', 'error': str(_e)})

_final = _results.get('node_0')
print('__THREAD_RESULT_START_{TOKEN}__')
print(json.dumps({'success': True, 'result': _final, 'errors': _errors}, ensure_ascii=False, default=str))
print('__THREAD_RESULT_END_{TOKEN}__')