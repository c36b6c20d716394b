/*
 * Locates a result block by its markers, decodes it and judges it; found, value and parse_error
 * together tell a missing block from an undecodable one and from a decoded one.
 */
#include "core/engine/result_block.h"

#include "core/engine/python_json.h"

namespace orvane {

ResultBlock read_result_block(const QString& output, const ResultMarkers& markers) {
    ResultBlock block;
    const std::optional<QString> text = markers.block_in(output);
    if (!text)
        return block;
    block.found = true;
    block.value = parse_python_json(*text, &block.parse_error);
    return block;
}

bool ResultBlock::succeeded() const {
    // A block without a "success" key counts as failed, as does any block that is not an object.
    return value && value->is_object() && value->value("success", ParamValue(false)) == true;
}

QString ResultBlock::failure_of(const ParamValue& block) {
    // A block that is not an object, or whose "error" is missing or not text, gives the generic
    // text.
    const auto error = block.is_object() ? block.find("error") : block.end();
    return error != block.end() && error->is_string()
               ? QString::fromStdString(error->get<std::string>())
               : QStringLiteral("未知错误");
}

} // namespace orvane
