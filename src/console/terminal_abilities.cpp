/*
 * Settles what a terminal can show in two steps: terminfoAbilities looks the type up in terminfo,
 * and screenFormOf turns the abilities, with a window size that its caller may have added, into a
 * screen form.
 */
#include "console/terminal_abilities.h"

// The library's header declares its functions without C linkage.
extern "C" {
#include <unibilium.h>
}

#include "console/screen_size.h"

namespace reriduru {

TerminalAbilities terminfoAbilities(const char* terminalType) {
    TerminalAbilities abilities;
    if (terminalType == nullptr || *terminalType == '\0') return abilities;
    unibi_term* entry = unibi_from_term(terminalType);
    if (entry == nullptr) return abilities;
    abilities.described = true;
    abilities.cursorAddressing = unibi_get_str(entry, unibi_cursor_address) != nullptr;
    abilities.scrollRegion = unibi_get_str(entry, unibi_change_scroll_region) != nullptr;
    abilities.hardCopy = unibi_get_bool(entry, unibi_hard_copy) > 0;
    // The abilities hold only booleans by now, so nothing refers to the entry after it is freed.
    unibi_destroy(entry);
    return abilities;
}

ScreenForm screenFormOf(const TerminalAbilities& abilities) {
    // Without an entry the flags are false merely for want of knowledge, so they count only when
    // `described` is set.
    if (abilities.described &&
        (!abilities.cursorAddressing || !abilities.scrollRegion || abilities.hardCopy))
        return ScreenForm::kLines;
    // One missing dimension makes the whole size unknown: 20 rows with 0 columns still gives
    // kFull.
    const bool sizeKnown = abilities.windowRows > 0 && abilities.windowColumns > 0;
    if (sizeKnown &&
        (abilities.windowRows < kScreenRows || abilities.windowColumns < kScreenColumns))
        return ScreenForm::kLines;
    return ScreenForm::kFull;
}

}  // namespace reriduru
