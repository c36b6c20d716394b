#pragma once

#include <QString>
#include <QStringList>

// The two text scanners the script builders apply to node sources.
namespace orvane::engine_scan {

// The name of the first function defined at the left margin ("def", white space, the name,
// optional white space, "("). Throws EngineError "代码中未找到函数定义" when there is none.
QString extract_func_name(const QString& code);

// The distinct top-level module names imported by lines that start at the left margin
// ("import a.b" gives a, "from x.y import z" gives x); order not significant.
QStringList extract_imports(const QString& code);

} // namespace orvane::engine_scan
