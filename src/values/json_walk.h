#pragma once

#include "values/json_value.h"

#include <vector>

// Visits a value depth first with an explicit stack instead of recursion, so writing a deeply
// nested value needs no more C stack than writing a flat one. The visitor receives:
//   scalar(value)                   a value that is neither list nor map
//   open(container)                 a list or map begins
//   item(first, level)              a list element follows (level: its nesting level)
//   key(name, first, level)         a map member follows; its value comes next
//   close(container, level)         a list or map ends (level: the container's own level)
namespace orvane {

template <class Visitor> void walk_json(const Json& root, Visitor& visitor) {
    struct Frame {
        const Json* container;
        Json::const_iterator next;
        bool first;
    };
    std::vector<Frame> stack;
    const auto enter = [&](const Json& value) {
        if (value.is_structured()) {
            visitor.open(value);
            stack.push_back({&value, value.cbegin(), true});
        } else {
            visitor.scalar(value);
        }
    };
    enter(root);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const int level = static_cast<int>(stack.size());
        if (frame.next == frame.container->cend()) {
            const Json* container = frame.container;
            stack.pop_back();
            visitor.close(*container, level - 1);
            continue;
        }
        const Json& element = *frame.next;
        if (frame.container->is_object())
            visitor.key(frame.next.key(), frame.first, level);
        else
            visitor.item(frame.first, level);
        frame.first = false;
        ++frame.next;
        enter(element); // may grow the stack; `frame` is not used after this
    }
}

} // namespace orvane
