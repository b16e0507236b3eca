// UTS #46 ToASCII for host names, through ICU. ICU is loaded the first time
// a host name needs it (one with non-ASCII characters or an "xn--" label),
// not when the program starts: the launcher parses the service address on
// every start, and a later copy, which only hands its arguments over, must
// not pay for mapping ICU and the C++ runtime it depends on.
#pragma once

#include <string>
#include <string_view>

#include <unicode/uidna.h>

#include "core/result.h"

namespace tovrelunka {

// The domain-to-ASCII step of host parsing: CheckBidi and CheckJoiners on,
// nontransitional processing, CheckHyphens and VerifyDnsLength off, and
// UseSTD3ASCIIRules off (the host parser checks forbidden code points
// itself). Fails with "invalid host" on any other error UTS #46 reports.
Result<std::string> uts46_to_ascii(std::string_view domain);

// The ICU entry points uts46_to_ascii uses, found in ICU's shared library
// at run time (one file per platform).
struct IcuIdnaEntryPoints {
  decltype(&uidna_openUTS46) open_uts46 = nullptr;
  decltype(&uidna_nameToASCII_UTF8) name_to_ascii_utf8 = nullptr;
};
Result<IcuIdnaEntryPoints> load_icu_idna();

}  // namespace tovrelunka
