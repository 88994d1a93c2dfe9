#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether qx-cli's text may hold UTF-8 signs (Ω, ±, µ, °, ·) or only ASCII.
enum class Charset { Utf8, Ascii };

// The units written beside a number: qx-cli's text tables and sheets, the plots and the windows.
enum class Unit { Ohm, Degree, TeslaMetre, Litre, SquareCentimetre, Hertz, DecibelFullScale };

// The character set the C library takes from the locale variables: the first of `lcAll`,
// `lcCtype` and `lang` that is set and not empty decides, UTF-8 when it names "UTF-8" or "utf8"
// (any case), else ASCII; ASCII when none is set. Any thread.
Charset CharsetOfLocale(const char* lcAll, const char* lcCtype, const char* lang);

// CharsetOfLocale of LC_ALL, LC_CTYPE and LANG in this process's environment. Main thread.
Charset CharsetOfEnvironment();

// The unit as the windows spell it (Ω, °, T·m, L, cm², Hz, dBFS), or its ASCII fallback (ohm,
// deg, T m, l, cm2; Hz and dBFS are ASCII already). Any thread.
const char* UnitText(Unit unit, Charset charset);

// `text` (UTF-8) spelled for `charset`: unchanged for UTF-8; for ASCII Ω becomes ohm, ± +-,
// µ u, ° deg, · a space, ² 2, ≥ >= and the em dash -. Any thread.
std::string Spelled(std::string_view text, Charset charset);

// The characters a terminal shows for UTF-8 `text`: every byte but the continuation bytes.
// Any thread.
std::size_t ShownWidth(std::string_view text);

// `text` with spaces before it (PadLeft) or after it (PadRight) to `width` shown characters;
// unchanged when it is as wide already. Any thread.
std::string PadLeft(const std::string& text, std::size_t width);
std::string PadRight(const std::string& text, std::size_t width);
