// UTS #46 ToASCII (Unicode IDNA Compatibility Processing) for host names,
// with the flags the URL Standard's domain parser uses. The Unicode data
// (mapping table, normalization, bidi classes, joining types) is compiled in,
// generated at build time from one pinned Unicode version
// (core/url/idna_data/), so the result is the same on every machine and needs no
// library at run time.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace tovrelunka {

// The Unicode version of the compiled-in data and of the UTS #46 revision
// it belongs to ("17.0.0").
std::string_view idna_unicode_version();

// UTS #46 ToASCII with CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength
// false, CheckBidi and CheckJoiners true, Transitional_Processing and
// IgnoreInvalidPunycode false. Fails with "invalid host" when UTS #46
// records any error.
Result<std::string> uts46_to_ascii(std::u32string_view domain);

// Punycode (RFC 3492) of one label, without the "xn--" prefix. Encoding fails
// only on overflow; decoding fails on a non-basic code point before the last
// delimiter, a character that is not a Punycode digit, a truncated number
// or overflow.
Result<std::string> punycode_encode(std::u32string_view label);
Result<std::u32string> punycode_decode(std::u32string_view text);

// Unicode Normalization Form C.
std::u32string to_nfc(std::u32string_view text);

}  // namespace tovrelunka
