// The Python side of the bridge: a small module run once when the interpreter starts. Every
// function here catches its own failures and answers with plain values (dicts, lists, strings),
// which the C++ side converts.

namespace orvane::python::internal {

// ConsoleWriter buffers text per thread. Each write joins that thread's pending text with the new
// text, splits it at newlines, emits the complete lines outside the lock and keeps the unfinished
// tail. So write('a\nb') emits 'a' and holds 'b' until a later newline or flush.
// evaluate_definition and call both flush in a finally clause, so a last print without a newline
// still reaches the console. Only str is accepted, and fileno raises because no descriptor stands
// behind the writer.
extern const char* const HELPER_MODULE_SOURCE = R"PY(
import ast
import builtins
import inspect
import sys
import threading
import traceback

_NOT_LITERAL = object()


class ConsoleWriter:
    """sys.stdout while the editor runs: whole lines go to the program's printing path."""

    encoding = 'utf-8'
    errors = 'strict'

    def __init__(self, emit):
        self._emit = emit
        self._lock = threading.Lock()
        self._pending = {}

    def write(self, text):
        if not isinstance(text, str):
            raise TypeError('write() argument must be str, not ' + type(text).__name__)
        ident = threading.get_ident()
        with self._lock:
            pieces = (self._pending.pop(ident, '') + text).split('\n')
            if pieces[-1]:
                self._pending[ident] = pieces[-1]
        for line in pieces[:-1]:
            self._emit(line)
        return len(text)

    def flush(self):
        with self._lock:
            rest = self._pending.pop(threading.get_ident(), '')
        if rest:
            self._emit(rest)

    def isatty(self):
        return False

    def writable(self):
        return True

    def readable(self):
        return False

    def seekable(self):
        return False

    def fileno(self):
        raise OSError('the console has no file descriptor')


def flush_console():
    writer = sys.stdout
    if isinstance(writer, ConsoleWriter):
        try:
            writer.flush()
        except BaseException:
            pass


def failure_text(error):
    text = str(error)
    return text if text else type(error).__name__


def _json_form(value):
    """A literal's value as the editor keeps it (tuples as lists), or _NOT_LITERAL when it has
    no such form: a set, bytes or a complex number stays an expression for Python to build."""
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    if isinstance(value, (list, tuple)):
        items = [_json_form(item) for item in value]
        return _NOT_LITERAL if any(item is _NOT_LITERAL for item in items) else items
    if isinstance(value, dict):
        result = {}
        for key, item in value.items():
            if not isinstance(key, str):
                return _NOT_LITERAL
            item = _json_form(item)
            if item is _NOT_LITERAL:
                return _NOT_LITERAL
            result[key] = item
        return result
    return _NOT_LITERAL


def _literal(node):
    # literal_eval builds the value from the tree alone; nothing of the source runs.
    try:
        value = ast.literal_eval(node)
    except BaseException:
        return _NOT_LITERAL
    return _json_form(value)


def _segment(source, node):
    text = ast.get_source_segment(source, node)
    return (text if text is not None else ast.unparse(node)).strip()


def _annotation_text(source, node):
    if node is None:
        return ''
    if isinstance(node, ast.Constant) and isinstance(node.value, str):
        return node.value
    return _segment(source, node)


_BUILTIN_CLASS_NAMES = ('int', 'float', 'complex', 'str', 'bytes', 'bytearray', 'bool', 'list',
                        'tuple', 'dict', 'set', 'frozenset', 'object', 'type')


def _return_type(source, node):
    if node is None:
        return ''
    if isinstance(node, ast.Constant) and node.value is None:
        return 'None'
    if isinstance(node, ast.Name) and node.id in _BUILTIN_CLASS_NAMES:
        return str(getattr(builtins, node.id))
    return _annotation_text(source, node)


def _parse(source):
    """The module's tree, or a failure dict (syntax error or another parse failure)."""
    try:
        return ast.parse(source), None
    except SyntaxError as error:
        return None, {'ok': False, 'syntax_error': True, 'error': failure_text(error)}
    except BaseException as error:
        return None, {'ok': False, 'syntax_error': False, 'error': failure_text(error)}


def describe_function(source):
    tree, failure = _parse(source)
    if failure is not None:
        return failure
    definitions = [node for node in tree.body if type(node) is ast.FunctionDef]
    if len(definitions) != 1:
        return {'ok': False, 'syntax_error': False, 'count': len(definitions),
                'error': 'found %d top-level function definitions' % len(definitions)}
    definition = definitions[0]
    arguments = definition.args
    positional = arguments.posonlyargs + arguments.args
    positional_defaults = ([None] * (len(positional) - len(arguments.defaults))
                           + list(arguments.defaults))
    listed = [(argument, default, False) for argument, default
              in zip(positional, positional_defaults)]
    if arguments.vararg is not None:
        listed.append((arguments.vararg, None, True))
    listed += [(argument, default, False) for argument, default
               in zip(arguments.kwonlyargs, arguments.kw_defaults)]
    if arguments.kwarg is not None:
        listed.append((arguments.kwarg, None, True))
    parameters = []
    for argument, default, variadic in listed:
        parameter = {'name': argument.arg,
                     'annotation': _annotation_text(source, argument.annotation),
                     'has_default': default is not None}
        if variadic:
            parameter['variadic'] = True
        if default is not None:
            value = _literal(default)
            parameter['literal'] = value is not _NOT_LITERAL
            parameter['default'] = _segment(source, default) if value is _NOT_LITERAL else value
        parameters.append(parameter)
    docstring = ast.get_docstring(definition, clean=True)
    return {'ok': True, 'count': 1, 'func_name': definition.name, 'parameters': parameters,
            'has_return': definition.returns is not None,
            'return_annotation': _annotation_text(source, definition.returns),
            'return_type': _return_type(source, definition.returns),
            'docstring': docstring if docstring is not None else ''}


def imported_modules(source):
    """The top-level names of the absolute imports anywhere in the source (module level and
    inside functions), in the order found, each once; [] when the source does not parse."""
    tree, failure = _parse(source)
    if failure is not None:
        return []
    names = []
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            found = [alias.name for alias in node.names]
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
            found = [node.module]
        else:
            continue
        for name in found:
            top = name.split('.')[0]
            if top and top not in names:
                names.append(top)
    return names


def _call_name(node):
    return node.func.id if isinstance(node.func, ast.Name) else None


def safety_events(source):
    """The findings a safety rule looks at, in the order a depth-first visit meets them."""
    tree, failure = _parse(source)
    if failure is not None:
        return failure
    count = sum(1 for node in tree.body if type(node) is ast.FunctionDef)
    events = []
    stack = [tree]
    while stack:
        node = stack.pop()
        if isinstance(node, ast.Import):
            events.append(['import', [alias.name for alias in node.names]])
        elif isinstance(node, ast.ImportFrom):
            events.append(['from', node.module, [alias.name for alias in node.names]])
        elif isinstance(node, ast.Expr) and isinstance(node.value, ast.Call):
            name = _call_name(node.value)
            if name is not None:
                events.append(['expr_call', name])
        elif isinstance(node, ast.Call):
            name = _call_name(node)
            if name is not None:
                events.append(['call', name])
        stack.extend(reversed(list(ast.iter_child_nodes(node))))
    return {'ok': True, 'count': count, 'events': events}


_functions = {}
_functions_lock = threading.Lock()
_next_function_id = [0]


def _register(function):
    with _functions_lock:
        _next_function_id[0] += 1
        _functions[_next_function_id[0]] = function
        return _next_function_id[0]


def release(function_id):
    with _functions_lock:
        _functions.pop(function_id, None)


def evaluate_definition(source, func_name):
    namespace = {'__builtins__': builtins}
    try:
        exec(compile(source, '<node>', 'exec'), namespace)
    except BaseException as error:
        return {'status': 'failed', 'kind': type(error).__name__, 'error': failure_text(error),
                'trace': traceback.format_exc()}
    finally:
        flush_console()
    if func_name not in namespace:
        return {'status': 'unbound', 'kind': 'NameError',
                'error': "name '%s' is not defined" % func_name, 'trace': ''}
    function = namespace[func_name]
    if not callable(function):
        return {'status': 'not_callable', 'kind': 'TypeError',
                'error': "'%s' object is not callable" % type(function).__name__, 'trace': ''}
    defaults = {}
    try:
        for name, parameter in inspect.signature(function).parameters.items():
            if parameter.default is not inspect.Parameter.empty:
                defaults[name] = parameter.default
    except BaseException:
        pass
    return {'status': 'ok', 'id': _register(function), 'defaults': defaults}


def call(function_id, arguments):
    with _functions_lock:
        function = _functions.get(function_id)
    if function is None:
        return False, 'LookupError', 'the function is no longer available', ''
    try:
        return True, function(**arguments)
    except BaseException as error:
        return False, type(error).__name__, str(error), traceback.format_exc()
    finally:
        flush_console()
)PY";

} // namespace orvane::python::internal
