#pragma once

#include <ostream>

#include "files/field_text.h"

namespace reriduru {

// How a test shows a field's text in a failure: its bytes as they stand.
inline std::ostream& operator<<(std::ostream& out, const FieldText& text) {
    return out << text.view();
}

}  // namespace reriduru
