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

# 节点 0: 加一
import math
def add_one_0(x):
    return math.floor(x) + 1

# 节点 1: 加一
import math
def add_one_1(x):
    return math.floor(x) + 1

# 节点 2: it's {a}\nimport os
from json import dumps
def show_2(v, w):
    return dumps([v, w])

# ==================== 执行主函数 ====================

def main():
    """主执行函数"""
    results = {}
    logs = []

    # 执行节点 0: 加一
    try:
        result_0 = add_one_0(x=1e-05)
        results['node_0'] = {
            'success': True,
            'result': result_0,
            'node_name': '加一'
        }
        logs.append(f'节点 加一 执行完成: {result_0}')
    except Exception as e:
        error_msg = f'节点 加一 执行出错: {str(e)}'
        results['node_0'] = {'success': False, 'error': error_msg}
        logs.append(error_msg)

    # 执行节点 1: 加一
    try:
        result_1 = add_one_1(x=results.get('node_0', {}).get('result'))
        results['node_1'] = {
            'success': True,
            'result': result_1,
            'node_name': '加一'
        }
        logs.append(f'节点 加一 执行完成: {result_1}')
    except Exception as e:
        error_msg = f'节点 加一 执行出错: {str(e)}'
        results['node_1'] = {'success': False, 'error': error_msg}
        logs.append(error_msg)

    # 执行节点 2: it's {a}\nimport os
    try:
        result_2 = show_2(v=results.get('node_1', {}).get('result'), w=None)
        results['node_2'] = {
            'success': True,
            'result': result_2,
            'node_name': 'it\'s {a}\nimport os'
        }
        logs.append(f'节点 it\'s {{a}}\nimport os 执行完成: {result_2}')
    except Exception as e:
        error_msg = f'节点 it\'s {{a}}\nimport os 执行出错: {str(e)}'
        results['node_2'] = {'success': False, 'error': error_msg}
        logs.append(error_msg)

    # 输出执行结果
    output = {
        'success': True,
        'results': results,
        'logs': logs
    }
    print('__BATCH_RESULT_START_{TOKEN}__')
    print(json.dumps(output, ensure_ascii=False, default=str))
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

