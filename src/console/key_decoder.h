#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

struct TermKey;

namespace reriduru {

// What the console tells apart among the keys: F2 and everything else.
enum class KeyPress { kF2, kOther };

// Turns the bytes read from the keyboard into key presses, using libtermkey in its abstract
// mode: it never touches the terminal, the caller reads the bytes and hands them in. Keys are
// recognised from the terminfo entry of the terminal type and libtermkey's own tables of CSI
// and SS3 sequences, so F2 is found whichever form the terminal sends.
class KeyDecoder {
  public:
    // `terminalType` is the value of TERM, nullptr when it is unset. An unset, empty or unknown
    // type is decoded as an xterm.
    explicit KeyDecoder(const char* terminalType);
    ~KeyDecoder();
    KeyDecoder(const KeyDecoder&) = delete;
    KeyDecoder& operator=(const KeyDecoder&) = delete;

    // The terminal type whose key table is in use.
    const std::string& terminalType() const { return terminalType_; }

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
