/*
 * Moves owned text into a shared string, so that the view stays valid for every copy; empty text
 * allocates nothing.
 */
#include "files/field_text.h"

#include <ostream>
#include <utility>

namespace reriduru {

FieldText::FieldText(std::string text) {
    if (text.empty()) return;
    auto owned = std::make_shared<const std::string>(std::move(text));
    // Taken after the move: a view of `text` itself could dangle once the parameter is gone.
    view_ = *owned;
    source_ = std::move(owned);
}

std::ostream& operator<<(std::ostream& out, const FieldText& text) {
    return out << text.view();
}

}  // namespace reriduru
