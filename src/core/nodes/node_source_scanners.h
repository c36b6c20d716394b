#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Two small line scanners over node source that the script builders use, and the example text
// shown to people who write custom nodes. They read text only; no Python is involved.
namespace orvane {

// The failure text of extract_func_name.
inline const QString NO_FUNCTION_FOUND = QStringLiteral("代码中未找到函数定义");

// The name of the first definition that starts at the very first column of a line: "def",
// white space, the name (no white space or "("), optional white space and "(". Indented
// definitions are not found; nothing found gives no value (report NO_FUNCTION_FOUND).
std::optional<QString> extract_func_name(const QString& code);

// The distinct module names of the import lines that start at the first column: the identifier
// after "import " and the one after "from " (so "import os.path" gives os, "import a, b" only a,
// "from x.y import z" x; relative and indented imports give nothing). In order of appearance.
QStringList extract_imports(const QString& code);

// The example shown as the custom node editor's placeholder and appended to its error messages.
extern const QString NODE_CODE_EXAMPLE;

} // namespace orvane
