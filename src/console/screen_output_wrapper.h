#pragma once

#include <string>
#include <string_view>

#include "console/screen_output.h"

namespace reriduru {

// Screen output that hands every operation to another one: the base of a wrapper that changes
// only some of them, so that it states only what it changes.
class ScreenOutputWrapper : public ScreenOutput {
  public:
    explicit ScreenOutputWrapper(ScreenOutput& inner) : inner_(inner) {}

    bool outputIsTerminal() override { return inner_.outputIsTerminal(); }
    ScreenForm screenForm() override { return inner_.screenForm(); }
    std::string screenCharset() override { return inner_.screenCharset(); }
    bool lineFeedReturns() override { return inner_.lineFeedReturns(); }
    void write(std::string_view bytes) override { inner_.write(bytes); }
    void writeScreen(std::string_view bytes) override { inner_.writeScreen(bytes); }
    void noteScrollRegion(ScrollRegion region) override { inner_.noteScrollRegion(region); }
    void noteScreenImage(std::string_view image) override { inner_.noteScreenImage(image); }
    void flushOutput() override { inner_.flushOutput(); }

  private:
    ScreenOutput& inner_;
};

}  // namespace reriduru
