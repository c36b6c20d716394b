/*
 * Finds which third-party Python packages a node's source imports and vets requirement strings.
 * node_dependencies passes the module names gathered by extract_imports_from_source through
 * filter_third_party_packages and sorts them; normalize_package_name turns an import name into an
 * install name through a fixed table, lowercasing any name not in it. dependency_name_error checks
 * a requirement in three steps, the last relying on canonical_distribution_name, while
 * escaped_name and non_ascii_code_points render a name with its non-printable characters escaped
 * or its non-ASCII code points listed. The lookup tables and patterns are built once and only read
 * afterwards.
 */
#include "storage/plugin_dependencies.h"

#include "python/python_source_tools.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace orvane {

namespace {

// Names are converted as Latin-1, which suits the ASCII module names passed to it.
QSet<QString> name_set(std::initializer_list<const char*> names) {
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

// Built on the first call and kept in a function-local static, which C++ initialises once even
// when several threads make that first call. Keys are import names and match case-sensitively:
// "PIL" and "pillow" both give "Pillow", but "Pil" misses and normalize_package_name falls back to
// lowercasing it.
const QHash<QString, QString>& install_names() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> names;
        for (const auto& [module, install] :
             std::initializer_list<std::pair<const char*, const char*>>{
                 {"PIL", "Pillow"},
                 {"cv2", "opencv-python"},
                 {"yaml", "PyYAML"},
                 {"sklearn", "scikit-learn"},
                 {"bs4", "beautifulsoup4"},
                 {"dateutil", "python-dateutil"},
                 {"Crypto", "pycryptodome"},
                 {"OpenSSL", "pyOpenSSL"},
                 {"dotenv", "python-dotenv"},
                 {"selenium", "selenium"},
                 {"requests", "requests"},
                 {"numpy", "numpy"},
                 {"pandas", "pandas"},
                 {"matplotlib", "matplotlib"},
                 {"flask", "Flask"},
                 {"django", "Django"},
                 {"fastapi", "fastapi"},
                 {"uvicorn", "uvicorn"},
                 {"pydantic", "pydantic"},
                 {"sqlalchemy", "SQLAlchemy"},
                 {"tqdm", "tqdm"},
                 {"click", "click"},
                 {"jinja2", "Jinja2"},
                 {"lxml", "lxml"},
                 {"pillow", "Pillow"},
                 {"scipy", "scipy"},
                 {"sympy", "sympy"},
                 {"pytest", "pytest"},
                 {"aiohttp", "aiohttp"},
                 {"httpx", "httpx"},
                 {"redis", "redis"},
                 {"celery", "celery"},
                 {"boto3", "boto3"},
                 {"pymongo", "pymongo"},
                 {"mysql", "mysql-connector-python"},
                 {"psycopg2", "psycopg2-binary"},
                 {"playwright", "playwright"},
             })
            names.insert(QString::fromLatin1(module), QString::fromLatin1(install));
        return names;
    }();
    return table;
}

// Any non-string yields an empty name, which filter_third_party_packages later drops, so an event
// of unexpected shape adds nothing.
QString text(const python::Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Keeps the text before the first dot: "os.path" gives "os", "numpy" stays "numpy", and ".utils"
// gives an empty string.
QString top_level(const QString& dotted) {
    return dotted.section(QLatin1Char('.'), 0, 0);
}

// pip takes a requirement ending in an archive suffix for a file in its working folder when one
// exists there, and would build it, running its setup script.
const QStringList ARCHIVE_SUFFIXES{
    QStringLiteral(".zip"),    QStringLiteral(".whl"),    QStringLiteral(".tar.bz2"),
    QStringLiteral(".tbz"),    QStringLiteral(".tar.xz"), QStringLiteral(".txz"),
    QStringLiteral(".tlz"),    QStringLiteral(".tar.lz"), QStringLiteral(".tar.lzma"),
    QStringLiteral(".tar.gz"), QStringLiteral(".tgz"),    QStringLiteral(".tar")};

// Anchored, so the whole requirement must match: a name starting with a letter or digit, then
// optionally one or more comma-separated version specifiers. "numpy", "numpy>=1.20,<2" and
// "pkg==2.0.*" pass; "numpy >=1.20" (space), "numpy[extra]", "-e" and anything holding a URL or an
// environment marker fail. Compiled once on first use.
const QRegularExpression& requirement_pattern() {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9][A-Za-z0-9._-]*"
                       "(?:(?:===|~=|==|!=|<=|>=|<|>)[A-Za-z0-9.*+!_-]+"
                       "(?:,(?:===|~=|==|!=|<=|>=|<|>)[A-Za-z0-9.*+!_-]+)*)?")));
    return pattern;
}

} // namespace

// Top-level module names compared exactly as spelled, case included, so "cProfile" matches only in
// that spelling and "OS" would count as third-party.
const QSet<QString> PYTHON_STDLIB = name_set({"abc",
                                              "aifc",
                                              "argparse",
                                              "array",
                                              "ast",
                                              "asynchat",
                                              "asyncio",
                                              "asyncore",
                                              "atexit",
                                              "audioop",
                                              "base64",
                                              "bdb",
                                              "binascii",
                                              "binhex",
                                              "bisect",
                                              "builtins",
                                              "bz2",
                                              "calendar",
                                              "cgi",
                                              "cgitb",
                                              "chunk",
                                              "cmath",
                                              "cmd",
                                              "code",
                                              "codecs",
                                              "codeop",
                                              "collections",
                                              "colorsys",
                                              "compileall",
                                              "concurrent",
                                              "configparser",
                                              "contextlib",
                                              "contextvars",
                                              "copy",
                                              "copyreg",
                                              "cProfile",
                                              "crypt",
                                              "csv",
                                              "ctypes",
                                              "curses",
                                              "dataclasses",
                                              "datetime",
                                              "dbm",
                                              "decimal",
                                              "difflib",
                                              "dis",
                                              "distutils",
                                              "doctest",
                                              "email",
                                              "encodings",
                                              "enum",
                                              "errno",
                                              "faulthandler",
                                              "fcntl",
                                              "filecmp",
                                              "fileinput",
                                              "fnmatch",
                                              "fractions",
                                              "ftplib",
                                              "functools",
                                              "gc",
                                              "getopt",
                                              "getpass",
                                              "gettext",
                                              "glob",
                                              "graphlib",
                                              "grp",
                                              "gzip",
                                              "hashlib",
                                              "heapq",
                                              "hmac",
                                              "html",
                                              "http",
                                              "idlelib",
                                              "imaplib",
                                              "imghdr",
                                              "imp",
                                              "importlib",
                                              "inspect",
                                              "io",
                                              "ipaddress",
                                              "itertools",
                                              "json",
                                              "keyword",
                                              "lib2to3",
                                              "linecache",
                                              "locale",
                                              "logging",
                                              "lzma",
                                              "mailbox",
                                              "mailcap",
                                              "marshal",
                                              "math",
                                              "mimetypes",
                                              "mmap",
                                              "modulefinder",
                                              "multiprocessing",
                                              "netrc",
                                              "nis",
                                              "nntplib",
                                              "numbers",
                                              "operator",
                                              "optparse",
                                              "os",
                                              "ossaudiodev",
                                              "pathlib",
                                              "pdb",
                                              "pickle",
                                              "pickletools",
                                              "pipes",
                                              "pkgutil",
                                              "platform",
                                              "plistlib",
                                              "poplib",
                                              "posix",
                                              "posixpath",
                                              "pprint",
                                              "profile",
                                              "pstats",
                                              "pty",
                                              "pwd",
                                              "py_compile",
                                              "pyclbr",
                                              "pydoc",
                                              "queue",
                                              "quopri",
                                              "random",
                                              "re",
                                              "readline",
                                              "reprlib",
                                              "resource",
                                              "rlcompleter",
                                              "runpy",
                                              "sched",
                                              "secrets",
                                              "select",
                                              "selectors",
                                              "shelve",
                                              "shlex",
                                              "shutil",
                                              "signal",
                                              "site",
                                              "smtpd",
                                              "smtplib",
                                              "sndhdr",
                                              "socket",
                                              "socketserver",
                                              "spwd",
                                              "sqlite3",
                                              "ssl",
                                              "stat",
                                              "statistics",
                                              "string",
                                              "stringprep",
                                              "struct",
                                              "subprocess",
                                              "sunau",
                                              "symtable",
                                              "sys",
                                              "sysconfig",
                                              "syslog",
                                              "tabnanny",
                                              "tarfile",
                                              "telnetlib",
                                              "tempfile",
                                              "termios",
                                              "test",
                                              "textwrap",
                                              "threading",
                                              "time",
                                              "timeit",
                                              "tkinter",
                                              "token",
                                              "tokenize",
                                              "trace",
                                              "traceback",
                                              "tracemalloc",
                                              "tty",
                                              "turtle",
                                              "turtledemo",
                                              "types",
                                              "typing",
                                              "unicodedata",
                                              "unittest",
                                              "urllib",
                                              "uu",
                                              "uuid",
                                              "venv",
                                              "warnings",
                                              "wave",
                                              "weakref",
                                              "webbrowser",
                                              "winreg",
                                              "winsound",
                                              "wsgiref",
                                              "xdrlib",
                                              "xml",
                                              "xmlrpc",
                                              "zipapp",
                                              "zipfile",
                                              "zipimport",
                                              "zlib",
                                              "zoneinfo"});

// Each event is an array whose first item names its kind; only "import" and "from" events add
// names, and every dotted name is cut to its top-level part, so a listed "os.path" adds "os".
QSet<QString> extract_imports_from_source(const QString& source_code) {
    QSet<QString> modules;
    // The safety walk already lists every import statement of the whole tree.
    const python::Json walk = python::safety_events(source_code);
    // A failed walk, or one without an "ok" key, returns an empty set rather than an error, so
    // source that cannot be parsed reports no dependencies.
    if (!walk.value("ok", false))
        return modules;
    // A missing "events" list reads as empty.
    for (const python::Json& event : walk.value("events", python::Json::array())) {
        const QString kind = text(event[0]);
        // An "import" event's second item holds the imported dotted names; each one goes through
        // top_level.
        if (kind == QLatin1String("import")) {
            for (const python::Json& name : event[1])
                modules.insert(top_level(text(name)));
        } else if (kind == QLatin1String("from") && event[1].is_string()) {
            // A "from" event whose module slot is not a string is skipped; a relative module such
            // as ".helpers" becomes an empty top-level name here.
            modules.insert(top_level(text(event[1])));
        }
    }
    return modules;
}

// Drops empty names, names starting with a dot and standard-library names: {"numpy", "os", "",
// ".x"} keeps only {"numpy"}.
QSet<QString> filter_third_party_packages(const QSet<QString>& names) {
    QSet<QString> kept;
    for (const QString& name : names)
        if (!name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !PYTHON_STDLIB.contains(name))
            kept.insert(name);
    return kept;
}

// Looks the import name up in install_names and otherwise only lowercases it, leaving separators
// alone: "cv2" gives "opencv-python", "sklearn" gives "scikit-learn", "Foo_Bar" gives "foo_bar".
QString normalize_package_name(const QString& name) {
    return install_names().value(name, name.toLower());
}

// Returns import names, not install names. QString ordering compares UTF-16 code units, so
// capitals come first: {"numpy", "PIL", "cv2"} sorts to ["PIL", "cv2", "numpy"].
QStringList node_dependencies(const QString& source_code) {
    const QSet<QString> found =
        filter_third_party_packages(extract_imports_from_source(source_code));
    QStringList sorted(found.begin(), found.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Three checks in order, pattern, archive suffix, installer tool, and the first failure is the
// reason; an empty string means the requirement is accepted.
QString dependency_name_error(const QString& requirement) {
    if (!requirement_pattern().match(requirement).hasMatch())
        return QStringLiteral("不是有效的 Python 包名（只允许字母、数字、“.”、“_”、“-”，"
                              "以字母或数字开头，可带版本限定如 ==1.2）");
    // The pattern allows dots, so "pkg.tar.gz" passes it and is caught here; the test ignores
    // case, so "Pkg.WHL" is refused too.
    for (const QString& suffix : ARCHIVE_SUFFIXES)
        if (requirement.endsWith(suffix, Qt::CaseInsensitive))
            return QStringLiteral("是归档文件名，不是 Python 包名");
    // Compared as pip compares names: "PIP", "Set_Tools" and "pip==0.1" all name a tool.
    static const QSet<QString> installer_tools{QStringLiteral("pip"), QStringLiteral("setuptools"),
                                               QStringLiteral("wheel")};
    // The canonical form drops any version part and lowercases: "PIP" and "Wheel>=0.40" give "pip"
    // and "wheel".
    if (installer_tools.contains(canonical_distribution_name(requirement)))
        return QStringLiteral("是节点解释器自身的安装工具（pip、setuptools、wheel），"
                              "插件不能要求安装或更改它");
    return QString();
}

// Works on whole code points from toUcs4, so a character outside the BMP is judged and escaped as
// one unit. Backslash, single quote, newline, carriage return and tab get two-character escapes;
// the double quote is kept as it is, and no surrounding quotes are added.
QString escaped_name(const QString& name) {
    QString shown;
    shown.reserve(name.size());
    for (const char32_t code : name.toUcs4()) {
        switch (code) {
        case U'\\':
            shown += QStringLiteral("\\\\");
            continue;
        case U'\'':
            shown += QStringLiteral("\\'");
            continue;
        case U'\n':
            shown += QStringLiteral("\\n");
            continue;
        case U'\r':
            shown += QStringLiteral("\\r");
            continue;
        case U'\t':
            shown += QStringLiteral("\\t");
            continue;
        default:
            break;
        }
        // Python's printable characters: everything but the "Other" and "Separator" categories,
        // the ASCII space excepted.
        bool printable = code == U' ';
        // Code points below 0x20 and 0x7f never reach the category lookup and stay non-printable;
        // the plain space is the only separator kept.
        if (!printable && code >= 0x20 && code != 0x7f) {
            switch (QChar::category(code)) {
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Other_Surrogate:
            case QChar::Other_PrivateUse:
            case QChar::Other_NotAssigned:
            case QChar::Separator_Space:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
                break;
            default:
                printable = true;
            }
        }
        if (printable)
            shown += QString::fromUcs4(&code, 1);
        else if (code <= 0xff)
            shown += QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0'));
        else if (code <= 0xffff)
            shown += QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\U%1").arg(uint(code), 8, 16, QLatin1Char('0'));
    }
    return shown;
}

// Skips ASCII and lists each other code point once, in first-seen order, padded to at least four
// hex digits: "é" gives "U+00E9", a second "é" adds nothing, and U+1F600 gives "U+1F600".
QStringList non_ascii_code_points(const QString& name) {
    QStringList codes;
    for (const char32_t code : name.toUcs4()) {
        if (code < 0x80)
            continue;
        // toUpper runs on the whole text, so the hex letters become capitals while "U+" is already
        // upper case.
        const QString text = QStringLiteral("U+%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
        if (!codes.contains(text))
            codes << text;
    }
    return codes;
}

// Takes the leading run of name characters, lowercases it and collapses each run of '-', '_' and
// '.' into one '-': "Python_Dateutil==2.8" gives "python-dateutil" and "a._-b" gives "a-b". A
// requirement that starts with any other character gives an empty name.
QString canonical_distribution_name(const QString& requirement) {
    static const QRegularExpression name_part(QStringLiteral("^[A-Za-z0-9._-]*"));
    static const QRegularExpression separators(QStringLiteral("[-_.]+"));
    QString name = name_part.match(requirement).captured(0).toLower();
    name.replace(separators, QStringLiteral("-"));
    return name;
}

} // namespace orvane
