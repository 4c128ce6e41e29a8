// Turning a device-font text item into the lines the control draws with the
// platform's text output: HTML markup reduced to plain text, hard line
// breaks, password masking and word wrapping by a measuring function.
// Portable.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun::control {

// Text of HTML markup: tags dropped, <br> and the end of a paragraph give a
// line break, the common character entities decoded.
std::string PlainTextFromHtml(std::string_view html);

// Splits at "\r\n", "\r" and "\n"; with `wrapWidth` > 0 lines longer than it
// (as `measure` says) are broken at the last space that fits, or at the
// last character that fits when there is none.
std::vector<std::string> LayoutLines(std::string_view text, int wrapWidth,
                                     const std::function<int(std::string_view)>& measure);

}  // namespace kestrun::control
