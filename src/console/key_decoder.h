#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

struct TermKey;

namespace reriduru {

// What the console tells apart among the keys: F2 and everything else.
enum class KeyPress { kF2, kOther };

// The terminal type whose key table decodes the keys of TERM `terminalType` (nullptr when it is
// unset), given whether terminfo describes that type: an unset, empty, path-like or undescribed
// type is decoded as an xterm.
std::string keyTableType(const char* terminalType, bool described);

// Turns the bytes read from the keyboard into key presses, using libtermkey in its abstract
// mode: it never touches the terminal, the caller reads the bytes and hands them in. Keys are
// recognised from the terminfo entry of the terminal type and libtermkey's own tables of CSI
// and SS3 sequences, so F2 is found whichever form the terminal sends.
class KeyDecoder {
  public:
    // `terminalType` is a type keyTableType settled on.
    explicit KeyDecoder(std::string terminalType);
    ~KeyDecoder();
    KeyDecoder(const KeyDecoder&) = delete;
    KeyDecoder& operator=(const KeyDecoder&) = delete;

    // Hands in bytes in the order they came; returns the keys they complete, in order.
    std::vector<KeyPress> push(std::string_view bytes);
    // Whether the last bytes are held as the beginning of a sequence not yet complete.
    bool pending() const { return pending_; }
    // How long to wait for the rest of a held sequence before taking it as it stands.
    std::chrono::milliseconds waitTime() const;
    // Takes the held bytes as they stand: a lone ESC becomes the Escape key.
    std::vector<KeyPress> flush();

  private:
    void drain(std::vector<KeyPress>& keys);

    std::string terminalType_;
    TermKey* termKey_ = nullptr;
    bool pending_ = false;
};

}  // namespace reriduru
