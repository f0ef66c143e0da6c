/*
 * Moves a text into a shared string that view_ points into; empty text allocates nothing.
 */
#include "files/field_text.h"

#include <utility>

namespace reriduru {

FieldText::FieldText(std::string text) {
    if (text.empty()) return;
    auto owned = std::make_shared<const std::string>(std::move(text));
    view_ = *owned;
    source_ = std::move(owned);
}

}  // namespace reriduru
