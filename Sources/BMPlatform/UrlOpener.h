#pragma once
// Stand-in for the original platform's "open" program: hands an address to the desktop's opener
// (xdg-open, found in PATH) and waits until it exits. Addresses of the original platform's own
// settings panes mean nothing to a Linux desktop; the opener reports them as unhandled, which
// callers ignore, as they ignore a machine without an opener.

#include <string_view>

namespace tidora::UrlOpener {

// An absolute address: a scheme (a letter, then letters, digits, "+", "-" or "."), ":", and no
// spaces or control characters anywhere.
bool isValidURL(std::string_view text);

// Runs the opener with the address as its only argument (an argument vector, never a shell) and
// waits for it, at most 30 s. Returns whether the opener was started; an invalid address or a
// missing opener start nothing.
bool open(std::string_view url);

// Whether this machine has the opener: an executable xdg-open in PATH (the shell's default path
// when PATH is unset).
bool hasOpener();
// The Debian package that brings the opener.
inline constexpr std::string_view openerPackage = "xdg-utils";

}  // namespace tidora::UrlOpener
