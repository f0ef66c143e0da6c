#include "console/key_decoder.h"

#include <termkey.h>

#include <string>
#include <utility>

namespace reriduru {
namespace {

constexpr const char* kFallbackType = "xterm";

bool isKeyPress(const TermKeyKey& key) {
    switch (key.type) {
        case TERMKEY_TYPE_UNICODE:
        case TERMKEY_TYPE_FUNCTION:
        case TERMKEY_TYPE_KEYSYM:
        case TERMKEY_TYPE_UNKNOWN_CSI:
            return true;
        default:  // mouse events and the terminal's answers to queries are no key presses
            return false;
    }
}

KeyPress classify(const TermKeyKey& key) {
    const bool isF2 =
        key.type == TERMKEY_TYPE_FUNCTION && key.code.number == 2 && key.modifiers == 0;
    return isF2 ? KeyPress::kF2 : KeyPress::kOther;
}

}  // namespace

// libtermkey's terminfo reader aborts the process on a missing type name, so the type is
// settled first.
std::string keyTableType(const char* terminalType, bool described) {
    if (terminalType == nullptr || *terminalType == '\0') return kFallbackType;
    const std::string name = terminalType;
    if (name.find('/') != std::string::npos || name == "." || name == "..") return kFallbackType;
    return described ? name : kFallbackType;
}

KeyDecoder::KeyDecoder(std::string terminalType) : terminalType_(std::move(terminalType)) {
    // Raw bytes: every byte of the keyboard counts at once, with no wait for the rest of a
    // multi-byte character.
    termKey_ = termkey_new_abstract(terminalType_.c_str(), TERMKEY_FLAG_RAW);
}

KeyDecoder::~KeyDecoder() {
    if (termKey_ != nullptr) termkey_destroy(termKey_);
}

std::vector<KeyPress> KeyDecoder::push(std::string_view bytes) {
    std::vector<KeyPress> keys;
    if (termKey_ == nullptr) {
        // Without a decoder every byte still counts as a key press.
        keys.assign(bytes.size(), KeyPress::kOther);
        return keys;
    }
    while (!bytes.empty()) {
        std::size_t taken = termkey_push_bytes(termKey_, bytes.data(), bytes.size());
        if (taken == static_cast<std::size_t>(-1)) taken = 0;  // its buffer is full
        bytes.remove_prefix(taken);
        drain(keys);
        if (taken == 0) {
            // The buffer holds one endless sequence: take it as it stands.
            const std::vector<KeyPress> forced = flush();
            keys.insert(keys.end(), forced.begin(), forced.end());
            if (termkey_get_buffer_remaining(termKey_) == 0) {
                keys.insert(keys.end(), bytes.size(), KeyPress::kOther);
                break;
            }
        }
    }
    return keys;
}

std::chrono::milliseconds KeyDecoder::waitTime() const {
    if (termKey_ == nullptr) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(termkey_get_waittime(termKey_));
}

std::vector<KeyPress> KeyDecoder::flush() {
    std::vector<KeyPress> keys;
    if (termKey_ == nullptr) return keys;
    TermKeyKey key{};
    while (termkey_getkey_force(termKey_, &key) == TERMKEY_RES_KEY) {
        if (isKeyPress(key)) keys.push_back(classify(key));
    }
    pending_ = false;
    return keys;
}

void KeyDecoder::drain(std::vector<KeyPress>& keys) {
    TermKeyKey key{};
    TermKeyResult result;
    while ((result = termkey_getkey(termKey_, &key)) == TERMKEY_RES_KEY) {
        if (isKeyPress(key)) keys.push_back(classify(key));
    }
    pending_ = result == TERMKEY_RES_AGAIN;
}

}  // namespace reriduru
