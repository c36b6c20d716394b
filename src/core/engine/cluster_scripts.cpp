/*
 * Builds the Python source of the cluster coordinator and of the connection probe as text. Each
 * script is a shared header of imports, then constant assignments rendered as Python literals,
 * then a fixed body. The coordinator adds run_element, which workers execute, and a main loop that
 * submits elements and reports results; the probe adds a one-shot connect-and-answer routine. Both
 * bodies print each JSON message on its own line after MARKER and end with os._exit, so the C++
 * side reads its results from standard output alone.
 */
#include "core/engine/cluster_scripts.h"

#include "core/nodes/python_literal.h"

namespace orvane {

namespace {

// Wraps the text in a ParamValue and renders it with to_python_literal; the scripts use the result
// as a string constant.
QString text_literal(const QString& text) {
    return to_python_literal(ParamValue(text.toStdString()));
}

// Runs on a worker. Everything it needs is imported inside, so that it travels by value and the
// workers need nothing of ours.
constexpr char ELEMENT_FUNCTION[] = R"PY(
def run_element(key, script, timeout):
    """在工作进程自己的解释器中运行一个元素的脚本，与本机运行时相同：输出按元素收集，
    SystemExit 给出退出码；任务被取消（停止）或超时后由看守线程结束它。"""
    import ctypes
    import io
    import linecache
    import os
    import sys
    import threading
    import time
    import traceback

    import distributed

    class Interrupted(BaseException):
        pass

    class ThreadStream:
        # What a thread running an element writes goes to that element's buffer, anything else
        # to the worker's own stream: a worker may run several elements at once.
        def __init__(self, original):
            self._orvane_original = original
            self._orvane_buffers = {}

        def write(self, text):
            buffer = self._orvane_buffers.get(threading.get_ident())
            return (self._orvane_original if buffer is None else buffer).write(text)

        def flush(self):
            if threading.get_ident() not in self._orvane_buffers:
                self._orvane_original.flush()

        def __getattr__(self, name):
            return getattr(self._orvane_original, name)

    with sys.__dict__.setdefault('_orvane_stream_lock', threading.Lock()):
        for name in ('stdout', 'stderr'):
            if getattr(getattr(sys, name), '_orvane_buffers', None) is None:
                setattr(sys, name, ThreadStream(getattr(sys, name)))

    me = threading.get_ident()
    out, err = io.StringIO(), io.StringIO()
    sys.stdout._orvane_buffers[me] = out
    sys.stderr._orvane_buffers[me] = err
    worker = distributed.get_worker()
    finished = threading.Event()
    finishing = threading.Lock()
    ended_by = []

    def watch():
        deadline = time.monotonic() + timeout
        while not finished.wait(0.05):
            task = worker.state.tasks.get(key)
            cancelled = task is None or task.state == 'cancelled'
            if cancelled or time.monotonic() > deadline:
                with finishing:
                    if not finished.is_set():
                        ended_by.append('stopped' if cancelled else 'timed_out')
                        ctypes.pythonapi.PyThreadState_SetAsyncExc(
                            ctypes.c_ulong(me), ctypes.py_object(Interrupted))
                return

    # Tracebacks show the element's lines, as they do for a local element's script file.
    label = f'<{key}>'
    linecache.cache[label] = (len(script), None, script.splitlines(True), label)
    watcher = threading.Thread(target=watch, name='orvane-element-watch', daemon=True)
    watcher.start()
    exit_code = 0
    try:
        try:
            exec(compile(script, label, 'exec'), {'__name__': '__main__'})
        finally:
            with finishing:
                finished.set()
    except Interrupted:
        exit_code = -1
    except SystemExit as error:
        if error.code is None:
            exit_code = 0
        elif isinstance(error.code, int):
            exit_code = error.code
        else:
            print(error.code, file=err)
            exit_code = 1
    except BaseException as error:
        traceback.print_exception(type(error), error, error.__traceback__.tb_next, file=err)
        exit_code = 1
    finally:
        finished.set()
        del sys.stdout._orvane_buffers[me]
        del sys.stderr._orvane_buffers[me]
        linecache.cache.pop(label, None)
    watcher.join()
    return {'stdout': out.getvalue(), 'stderr': err.getvalue(), 'exit_code': exit_code,
            'timed_out': ended_by == ['timed_out'], 'stopped': ended_by == ['stopped'],
            'pid': os.getpid(), 'worker': worker.address}
)PY";

// Coordinator body. It relies on the header imports, the constants and run_element placed before
// it. SIGTERM and SIGINT raise _Stop, which reports "stopped" and leaves status 0; _Fatal or any
// other Exception reports "fatal" and exits 3. After connecting, checking versions and waiting up
// to WORKER_WAIT seconds for a worker, it keeps at most IN_FLIGHT futures: with 10 scripts and
// IN_FLIGHT 4 it submits 0 to 3, then one more after each completion. A KilledWorker or a lost
// future is fatal; any other task error becomes an element with exit code 1. The futures dict
// holds the client and the unfinished futures so the finally block can cancel them.
constexpr char COORDINATOR_MAIN[] = R"PY(

def _report(message):
    sys.stdout.write(MARKER + json.dumps(message, ensure_ascii=False) + '\n')
    sys.stdout.flush()


class _Stop(BaseException):
    """SIGTERM 或 SIGINT：运行被停止。"""


class _Fatal(Exception):
    """集群无法运行这些元素：整个运行以此消息失败。"""


def _on_stop_signal(signum, frame):
    raise _Stop()


def _run(distributed, futures):
    try:
        client = distributed.Client(ADDRESS, timeout=CONNECT_TIMEOUT, set_as_default=False)
    except Exception as error:
        raise _Fatal(f'无法连接 Dask 调度器 {ADDRESS}：{type(error).__name__}: {error}')
    futures['client'] = client
    try:
        client.get_versions(check=True)
    except ValueError as error:
        raise _Fatal(f'Dask 调度器 {ADDRESS} 与节点解释器的版本不一致：{error}')
    try:
        client.wait_for_workers(1, timeout=WORKER_WAIT)
    except Exception:
        raise _Fatal(f'Dask 调度器 {ADDRESS} 在 {WORKER_WAIT} 秒内没有可用的工作进程')
    workers = client.scheduler_info().get('workers', {})
    _report({'kind': 'connected', 'workers': len(workers),
             'python': '.'.join(map(str, sys.version_info[:3])),
             'distributed': distributed.__version__})

    pending = distributed.as_completed(loop=client.loop)
    index_of = {}
    next_index = 0

    def submit():
        nonlocal next_index
        key = f'{KEY_PREFIX}{next_index}'
        future = client.submit(run_element, key, SCRIPTS[next_index], ELEMENT_TIMEOUT,
                               key=key, pure=False)
        index_of[future.key] = next_index
        futures[next_index] = future
        pending.add(future)
        next_index += 1

    while next_index < min(IN_FLIGHT, len(SCRIPTS)):
        submit()
    for future in pending:
        index = index_of[future.key]
        del futures[index]
        if future.status == 'finished':
            _report({'kind': 'element', 'index': index, **future.result()})
        elif future.status == 'error':
            error = future.exception()
            if isinstance(error, distributed.KilledWorker):
                raise _Fatal(f'Dask 集群 {ADDRESS} 上运行 item[{index}] 的工作进程意外退出：{error}')
            _report({'kind': 'element', 'index': index, 'stdout': '', 'exit_code': 1,
                     'stderr': f'{type(error).__name__}: {error}'})
        else:
            raise _Fatal(f'Dask 调度器 {ADDRESS} 上的 item[{index}] 已丢失（状态：{future.status}），'
                         '与调度器的连接可能已中断')
        if next_index < len(SCRIPTS):
            submit()


def main():
    signal.signal(signal.SIGTERM, _on_stop_signal)
    signal.signal(signal.SIGINT, _on_stop_signal)
    futures = {}
    status = 0
    try:
        try:
            import distributed
        except ImportError as error:
            raise _Fatal(f'节点解释器 {sys.executable} 无法导入 distributed（{error}），'
                         f'无法连接 Dask 调度器 {ADDRESS}')
        logging.getLogger('distributed').setLevel(logging.CRITICAL)
        _run(distributed, futures)
    except _Stop:
        _report({'kind': 'stopped'})
    except _Fatal as error:
        _report({'kind': 'fatal', 'error': str(error)})
        status = 3
    except Exception as error:
        _report({'kind': 'fatal', 'error': f'Dask 调度器 {ADDRESS}：{type(error).__name__}: {error}'})
        status = 3
    finally:
        # Nothing of this run keeps running on the cluster.
        client = futures.pop('client', None)
        if client is not None:
            try:
                if futures:
                    client.cancel(list(futures.values()), force=True)
                client.close(timeout=CLOSE_TIMEOUT)
            except BaseException:
                pass
    return status


_status = main()
sys.stdout.flush()
sys.stderr.flush()
# A client whose connection failed half-way must not be closed again at shutdown.
os._exit(_status)
)PY";

// Probe body. It answers with ok false and an error when distributed cannot be imported, the
// client cannot connect or a later call raises; otherwise with ok true, the worker count, the
// scheduler's python version without ".final.0", its distributed version and, as mismatch, the
// text of a failed version check rather than a failure. It exits 0 through os._exit whatever
// happened, so the C++ side judges the answer line alone.
constexpr char PROBE_MAIN[] = R"PY(

def _answer(message):
    sys.stdout.write(MARKER + json.dumps(message, ensure_ascii=False) + '\n')
    sys.stdout.flush()


def main():
    try:
        import distributed
    except ImportError as error:
        _answer({'ok': False, 'error': f'节点解释器 {sys.executable} 无法导入 distributed（{error}）'})
        return
    logging.getLogger('distributed').setLevel(logging.CRITICAL)
    try:
        client = distributed.Client(ADDRESS, timeout=CONNECT_TIMEOUT, set_as_default=False)
    except Exception as error:
        _answer({'ok': False, 'error': f'无法连接 Dask 调度器 {ADDRESS}：{type(error).__name__}: {error}'})
        return
    try:
        versions = client.get_versions()
        scheduler = versions.get('scheduler', {}).get('packages', {})
        mismatch = ''
        try:
            client.get_versions(check=True)
        except ValueError as error:
            mismatch = str(error)
        _answer({'ok': True, 'workers': len(client.scheduler_info().get('workers', {})),
                 'python': str(scheduler.get('python', '')).replace('.final.0', ''),
                 'distributed': str(scheduler.get('distributed', '')), 'mismatch': mismatch})
    except Exception as error:
        _answer({'ok': False, 'error': f'Dask 调度器 {ADDRESS}：{type(error).__name__}: {error}'})
    finally:
        client.close(timeout=CLOSE_TIMEOUT)


main()
sys.stdout.flush()
os._exit(0)
)PY";

// Shared opening of both scripts: the coding line and the modules the bodies use without importing
// them; the trailing empty string leaves a blank line before the constants once the list is
// joined.
QStringList header() {
    return {
        QStringLiteral("# -*- coding: utf-8 -*-"),
        QStringLiteral("import json"),
        QStringLiteral("import logging"),
        QStringLiteral("import os"),
        QStringLiteral("import signal"),
        QStringLiteral("import sys"),
        QString(),
    };
}

} // namespace

// An in_flight below 1 is raised to 1 here too, so the submit loop starts at least one element
// whenever there are scripts; with no scripts, the coordinator connects, submits nothing and exits
// 0.
QString build_cluster_coordinator_script(const ClusterScriptInput& input) {
    // The scripts become one array, so SCRIPTS is a Python list indexed by element number, the
    // same index the element messages carry.
    ParamValue scripts = ParamValue::array();
    for (const QString& script : input.element_scripts)
        scripts.push_back(script.toStdString());
    QStringList lines = header();
    lines << QStringLiteral("ADDRESS = ") + text_literal(input.address)
          << QStringLiteral("SCRIPTS = ") + to_python_literal(scripts)
          << QStringLiteral("IN_FLIGHT = %1").arg(qMax(1, input.in_flight))
          << QStringLiteral("ELEMENT_TIMEOUT = %1").arg(input.element_timeout_seconds)
          << QStringLiteral("CONNECT_TIMEOUT = %1").arg(input.connect_timeout_seconds)
          << QStringLiteral("WORKER_WAIT = %1").arg(input.worker_wait_seconds)
          << QStringLiteral("CLOSE_TIMEOUT = 1")
          << QStringLiteral("MARKER = ") + text_literal(input.marker)
          << QStringLiteral("KEY_PREFIX = ") + text_literal(input.key_prefix);
    // Order matters: constants, then run_element, then the coordinator body, whose module-level
    // main() call runs at once and uses both. run_element compiles each script under the label
    // <key> and runs it beside a watcher thread that polls the worker's task every 0.05 s; a
    // cancelled or vanished task, or ELEMENT_TIMEOUT seconds, raises Interrupted in the running
    // thread, which gives exit_code -1 with stopped or timed_out set.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromUtf8(ELEMENT_FUNCTION) +
           QString::fromUtf8(COORDINATOR_MAIN);
}

QString build_cluster_probe_script(const QString& address, int connect_timeout_seconds,
                                   const QString& marker) {
    QStringList lines = header();
    lines << QStringLiteral("ADDRESS = ") + text_literal(address)
          << QStringLiteral("CONNECT_TIMEOUT = %1").arg(connect_timeout_seconds)
          << QStringLiteral("CLOSE_TIMEOUT = 1")
          << QStringLiteral("MARKER = ") + text_literal(marker);
    // The probe needs no run_element: only the header, its four constants and PROBE_MAIN.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromUtf8(PROBE_MAIN);
}

} // namespace orvane
